#include "GstAudioSystem.h"

#include "GstMicLoopback.h"
#include "GstSupport.h"

#include <QPointer>

namespace kaleidra {

namespace {

QString stringProperty(GObject* object, const char* name) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(object), name)) return {};
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    QString text = QString::fromUtf8(value ? value : "");
    g_free(value);
    return text;
}

// None for what is not a capture or playback device of its own (a sink's monitor).
std::optional<MediaDevice> toMediaDevice(GstDevice* device) {
    MediaDevice out;
    if (gst_device_has_classes(device, "Audio/Source")) {
        out.kind = QLatin1String(kAudioInputKind);
    } else if (gst_device_has_classes(device, "Audio/Sink")) {
        out.kind = QLatin1String(kAudioOutputKind);
    } else {
        return std::nullopt;
    }
    out.id = stringProperty(G_OBJECT(device), "internal-name");
    gchar* name = gst_device_get_display_name(device);
    out.label = QString::fromUtf8(name ? name : "");
    g_free(name);
    if (GstStructure* props = gst_device_get_properties(device)) {
        gboolean isDefault = FALSE;
        if (gst_structure_get_boolean(props, "is-default", &isDefault)) out.isDefault = isDefault;
        const gchar* deviceClass = gst_structure_get_string(props, "device.class");
        const bool monitor = deviceClass && g_strcmp0(deviceClass, "monitor") == 0;
        gst_structure_free(props);
        if (monitor) return std::nullopt;
    }
    if (out.id.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace

GstAudioSystem::GstAudioSystem(QObject* parent) : QObject(parent) {}

GstAudioSystem::~GstAudioSystem() {
    relay_.reset();
    if (provider_) {
        if (started_) gst_device_provider_stop(provider_);
        gst_object_unref(provider_);
    }
}

bool GstAudioSystem::ensureStarted(QString* error) {
    if (started_) return true;
    if (!provider_) {
        if (auto failed = gstsupport::ensureInitialized()) {
            *error = *failed;
            return false;
        }
        provider_ = gst_device_provider_factory_get_by_name("pulsedeviceprovider");
        if (!provider_) {
            *error = QStringLiteral("the PulseAudio device provider of GStreamer is not installed");
            return false;
        }
        GstBus* bus = gst_device_provider_get_bus(provider_);
        relay_ = std::make_unique<gstsupport::BusRelay>(bus, this, [this](GstMessage* message) {
            const auto type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
                type == GST_MESSAGE_DEVICE_CHANGED) {
                changes_.set(changes_.value() + 1);
            }
        });
        gst_object_unref(bus);
    }
    if (!gst_device_provider_start(provider_)) {
        *error = QStringLiteral("no audio server answered (PulseAudio/PipeWire)");
        return false;
    }
    started_ = true;
    return true;
}

DeviceEnumeration GstAudioSystem::enumerateNow() {
    DeviceEnumeration result;
    QString error;
    if (!ensureStarted(&error)) {
        result.status = provider_ ? DeviceEnumeration::Status::Failed : DeviceEnumeration::Status::Unavailable;
        result.error = error;
        return result;
    }
    GList* list = gst_device_provider_get_devices(provider_);
    for (GList* item = list; item; item = item->next) {
        if (auto device = toMediaDevice(GST_DEVICE(item->data))) result.devices.append(*device);
    }
    g_list_free_full(list, gst_object_unref);
    return result;
}

void GstAudioSystem::enumerateDevices(QObject* context, EnumerationDone done) {
    QPointer<GstAudioSystem> self(this);
    QMetaObject::invokeMethod(
        context,
        [self, done] {
            if (!self) return;
            done(self->enumerateNow());
        },
        Qt::QueuedConnection);
}

Subscription GstAudioSystem::watchDevices(QObject* context, std::function<void()> changed) {
    QString ignored;
    ensureStarted(&ignored);  // messages only flow while the provider runs
    return changes_.listen(context, std::move(changed));
}

AudioSystem::NumberedDevices GstAudioSystem::numberedDevices() {
    NumberedDevices out;
    const DeviceEnumeration now = enumerateNow();
    if (now.status != DeviceEnumeration::Status::Ok) {
        out.error = now.error;
        return out;
    }
    for (const MediaDevice& d : now.devices) {
        (d.kind == QLatin1String(kAudioInputKind) ? out.inputs : out.outputs).append(d.label);
    }
    return out;
}

std::unique_ptr<MicLoopback> GstAudioSystem::createLoopback() { return std::make_unique<GstMicLoopback>(*this); }

}  // namespace kaleidra
