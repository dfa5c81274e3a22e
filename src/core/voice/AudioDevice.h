#pragma once

#include "core/common/JsonRead.h"

#include <QList>
#include <QString>

#include <optional>

namespace kaleidra {

// A media device as the settings window lists it: {"id", "name", "channels"}.
struct AudioDevice {
    QString id;
    QString name;
    int channels = 2;

    static AudioDevice fromJson(const json::Json& object);
    json::OrderedJson toJson() const;
    bool operator==(const AudioDevice&) const = default;
};

using AudioInputDevice = AudioDevice;
using AudioOutputDevice = AudioDevice;

// A JSON array of device objects; an absent or null list gives none.
std::optional<QList<AudioDevice>> audioDevicesFromJson(const json::Json* array);

}  // namespace kaleidra
