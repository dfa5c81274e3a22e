/*
 * Converts audio device entries between JSON objects and AudioDevice values and reads whole arrays
 * of them.
 */
#include "AudioDevice.h"

namespace kaleidra {

AudioDevice AudioDevice::fromJson(const json::Json& object) {
    AudioDevice device;
    device.id = json::readString(object, {"id"});
    device.name = json::readString(object, {"name"});
    // A missing channel count falls back to 2, passed as the reader's default.
    device.channels = static_cast<int>(json::readInt(object, {"channels"}, 2));
    return device;
}

json::OrderedJson AudioDevice::toJson() const {
    json::OrderedJson out;
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["channels"] = channels;
    return out;
}

std::optional<QList<AudioDevice>> audioDevicesFromJson(const json::Json* array) {
    // A null pointer or JSON null gives none, any other non-array an empty list; elements that are
    // not objects are skipped.
    if (!array || array->is_null()) return std::nullopt;
    QList<AudioDevice> devices;
    if (!array->is_array()) return devices;
    for (const json::Json& element : *array) {
        if (element.is_object()) devices.append(AudioDevice::fromJson(element));
    }
    return devices;
}

}  // namespace kaleidra
