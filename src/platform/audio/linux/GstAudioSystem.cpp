/*
 * Lists PulseAudio sources and sinks through GStreamer's pulse device provider. The first
 * enumerateDevices or watchDevices starts the provider on a detached thread, which fills a
 * StartResult and posts it through the Mailbox to this object's thread. There takeStart adopts the
 * provider, answers the waiting callers and keeps a failed result. Once started, enumerations
 * query the provider directly, and device messages on its bus bump a counter the watchers listen
 * to. phase_ goes Idle, Starting, then Started, or back to Idle on failure.
 */
#include "GstAudioSystem.h"

#include "GstMicLoopback.h"
#include "GstSupport.h"
#include "core/common/ContextCallback.h"

#include <QPointer>

#include <mutex>
#include <thread>

namespace kaleidra {

namespace {

// Empty when the class has no such property, so g_object_get is never asked for an unknown name; a
// null value also gives empty.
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
    // Source is tested first, so a device classed as both becomes an input.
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
    // Without a properties structure, isDefault stays false and no monitor check happens.
    if (GstStructure* props = gst_device_get_properties(device)) {
        gboolean isDefault = FALSE;
        if (gst_structure_get_boolean(props, "is-default", &isDefault)) out.isDefault = isDefault;
        const gchar* deviceClass = gst_structure_get_string(props, "device.class");
        const bool monitor = deviceClass && g_strcmp0(deviceClass, "monitor") == 0;
        // Freed before the monitor decision so both exits release it.
        gst_structure_free(props);
        if (monitor) return std::nullopt;
    }
    if (out.id.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace

// What the starting thread found: the provider (one reference, handed over), and the
// devices when it started. Released here when nobody took it (the audio system went).
struct GstAudioSystem::StartResult {
    GstDeviceProvider* provider = nullptr;
    bool started = false;
    DeviceEnumeration enumeration;
    StartResult() = default;
    StartResult(const StartResult&) = delete;
    StartResult& operator=(const StartResult&) = delete;
    // The provider is still set only when takeStart never ran; takeStart clears it when it takes
    // over.
    ~StartResult() {
        if (!provider) return;
        if (started) gst_device_provider_stop(provider);
        gst_object_unref(provider);
    }
};

// Where the starting thread leaves its result; `owner` is cleared when the audio system goes.
struct GstAudioSystem::Mailbox {
    std::mutex mutex;
    // Read and cleared under `mutex`, so the thread either posts while the owner lives or sees
    // null and posts nothing.
    GstAudioSystem* owner = nullptr;
};

namespace {

const QString kNoServer = QStringLiteral("no audio server answered (PulseAudio/PipeWire)");
const QString kNoProvider = QStringLiteral("the PulseAudio device provider of GStreamer is not installed");

QList<MediaDevice> devicesOf(GstDeviceProvider* provider) {
    QList<MediaDevice> out;
    GList* list = gst_device_provider_get_devices(provider);
    for (GList* item = list; item; item = item->next) {
        if (auto device = toMediaDevice(GST_DEVICE(item->data))) out.append(*device);
    }
    // The list holds a reference per device; each is dropped after conversion.
    g_list_free_full(list, gst_object_unref);
    return out;
}

}  // namespace

GstAudioSystem::GstAudioSystem(QObject* parent) : QObject(parent) {}

GstAudioSystem::~GstAudioSystem() {
    // After this the thread posts nothing; a queued call already posted is bound to this object as
    // context, so Qt drops it and the StartResult's destructor releases the provider.
    if (mailbox_) {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->owner = nullptr;
    }
    relay_.reset();
    if (provider_) {
        if (started_) gst_device_provider_stop(provider_);
        gst_object_unref(provider_);
    }
}

void GstAudioSystem::watchBus() {
    GstBus* bus = gst_device_provider_get_bus(provider_);
    // Any added, removed or changed device bumps the counter.
    relay_ = std::make_unique<gstsupport::BusRelay>(bus, this, [this](GstMessage* message) {
        const auto type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
            type == GST_MESSAGE_DEVICE_CHANGED) {
            changes_.set(changes_.value() + 1);
        }
    });
    // The bus came with its own reference, dropped once the relay has it.
    gst_object_unref(bus);
}

// The blocking start used by enumerateNow; the caller picks Failed or Unavailable from whether
// provider_ exists.
bool GstAudioSystem::ensureStarted(QString* error) {
    if (started_) return true;
    if (!provider_) {
        if (auto failed = gstsupport::ensureInitialized()) {
            *error = *failed;
            return false;
        }
        provider_ = gst_device_provider_factory_get_by_name("pulsedeviceprovider");
        if (!provider_) {
            *error = kNoProvider;
            return false;
        }
        // The bus is watched once per provider, when it is first obtained.
        watchBus();
    }
    if (!gst_device_provider_start(provider_)) {
        *error = kNoServer;
        return false;
    }
    started_ = true;
    phase_ = Phase::Started;
    return true;
}

void GstAudioSystem::startInBackground() {
    // Only from Idle, so at most one starting thread exists at a time.
    if (phase_ != Phase::Idle) return;
    phase_ = Phase::Starting;
    // Never reset, so from now on enumerateNow never blocks on the server.
    startedInBackground_ = true;
    if (!mailbox_) {
        mailbox_ = std::make_shared<Mailbox>();
        mailbox_->owner = this;
    }
    auto result = std::make_shared<StartResult>();
    // A provider kept from an earlier failed start is retried on the thread with its own
    // reference.
    if (provider_) result->provider = GST_DEVICE_PROVIDER(gst_object_ref(provider_));
    // The thread holds only the shared mailbox and result, never `this`.
    std::thread([mailbox = mailbox_, result] {
        DeviceEnumeration& found = result->enumeration;
        if (!result->provider) {
            if (auto failed = gstsupport::ensureInitialized()) {
                found.error = *failed;
            } else {
                result->provider = gst_device_provider_factory_get_by_name("pulsedeviceprovider");
                if (!result->provider) found.error = kNoProvider;
            }
        }
        // No provider gives Unavailable, a refused start gives Failed, and a start lists devices
        // with the default Ok status.
        if (!result->provider) {
            found.status = DeviceEnumeration::Status::Unavailable;
        } else if (gst_device_provider_start(result->provider)) {
            result->started = true;
            found.devices = devicesOf(result->provider);
        } else {
            found.status = DeviceEnumeration::Status::Failed;
            found.error = kNoServer;
        }
        std::lock_guard lock(mailbox->mutex);
        // Posting under the lock keeps the destructor from clearing owner between this check and
        // the post.
        if (GstAudioSystem* owner = mailbox->owner) {
            QMetaObject::invokeMethod(owner, [owner, result] { owner->takeStart(*result); },
                                      Qt::QueuedConnection);
        }
    }).detach();
}

void GstAudioSystem::takeStart(StartResult& result) {
    if (result.provider) {
        // When both exist they are the same provider, so the thread's extra reference is dropped;
        // otherwise it is adopted and watched.
        if (provider_) {
            gst_object_unref(result.provider);
        } else {
            provider_ = result.provider;
            watchBus();
        }
        // Cleared so the StartResult's destructor neither stops nor unreferences what is now kept.
        result.provider = nullptr;
    }
    started_ = result.started;
    // A failed start returns to Idle so the next request spawns another thread.
    phase_ = started_ ? Phase::Started : Phase::Idle;
    if (!started_) failedStart_ = result.enumeration;
    // waiting_ is emptied first, so a callback that enumerates again queues anew.
    for (const auto& done : std::exchange(waiting_, {})) done(result.enumeration);
}

DeviceEnumeration GstAudioSystem::enumerateNow() {
    DeviceEnumeration result;
    // After a failed background start this returns the stored failure at once, and while Starting
    // it reports "not answered yet"; only before any background start does ensureStarted block on
    // the server.
    if (phase_ == Phase::Starting || (phase_ == Phase::Idle && startedInBackground_)) {
        // Once a start went to the background, the server is never waited for here;
        // the next enumeration tries again.
        if (phase_ == Phase::Idle) return failedStart_;
        result.status = DeviceEnumeration::Status::Failed;
        result.error = QStringLiteral("the audio server has not answered yet");
        return result;
    }
    QString error;
    if (!ensureStarted(&error)) {
        // A provider that would not start gives Failed; no provider at all gives Unavailable.
        result.status = provider_ ? DeviceEnumeration::Status::Failed : DeviceEnumeration::Status::Unavailable;
        result.error = error;
        return result;
    }
    result.devices = devicesOf(provider_);
    return result;
}

void GstAudioSystem::enumerateDevices(QObject* context, EnumerationDone done) {
    // Once started, the list is read on a later turn and skipped if this object is gone by then.
    if (phase_ == Phase::Started) {
        QPointer<GstAudioSystem> self(this);
        callLater(context, [self, done] {
            if (self) done(self->enumerateNow());
        });
        return;
    }
    // The answer comes from the starting thread's result, always through the event loop.
    waiting_.push_back(bindToContext(context, std::move(done)));
    startInBackground();
}

Subscription GstAudioSystem::watchDevices(QObject* context, std::function<void()> changed) {
    startInBackground();  // messages only flow while the provider runs
    return changes_.listen(context, std::move(changed));
}

AudioSystem::NumberedDevices GstAudioSystem::numberedDevices() {
    NumberedDevices out;
    const DeviceEnumeration now = enumerateNow();
    if (now.status != DeviceEnumeration::Status::Ok) {
        out.error = now.error;
        return out;
    }
    // Positions follow enumeration order per kind: inputs A, C and output B listed as A, B, C give
    // inputs [A, C] and outputs [B], so input number 1 is C.
    for (const MediaDevice& d : now.devices) {
        (d.kind == QLatin1String(kAudioInputKind) ? out.inputs : out.outputs).append(d.label);
    }
    return out;
}

std::unique_ptr<MicLoopback> GstAudioSystem::createLoopback() { return std::make_unique<GstMicLoopback>(*this); }

}  // namespace kaleidra
