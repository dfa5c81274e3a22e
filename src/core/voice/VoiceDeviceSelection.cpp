/*
 * Resolves stored device choices against the devices AudioSystem enumerates and keeps the resolved
 * input and output ids. Each change to those ids increments `generation_`, a ValueNotifier, and
 * listen() subscribes to that counter, so listeners learn that something changed and then re-read
 * inputId() and outputId(). follow() stores the choices and subscribes to hotplug events. Each
 * hotplug, and the first call itself, runs resolveFollowed() against a fresh enumeration.
 */
#include "VoiceDeviceSelection.h"

#include "core/common/Logger.h"

#include <QPointer>

namespace kaleidra {

VoiceDeviceSelection::VoiceDeviceSelection(AudioSystem& system, QObject* parent) : QObject(parent), system_(system) {}

void VoiceDeviceSelection::migrateDeviceId(const QString& kind, const std::optional<QString>& savedId,
                                           const std::optional<QString>& savedName, QObject* context,
                                           Resolved done) {
    // With neither an id nor a name there is nothing to match, so the result is none without an
    // enumeration. It is still queued on `context`, so `done` never runs inside this call.
    if (!savedId && !savedName) {
        QMetaObject::invokeMethod(context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    system_.enumerateDevices(context, [kind, savedId, savedName, done](const DeviceEnumeration& result) {
        if (result.status != DeviceEnumeration::Status::Ok) {
            klog(QStringLiteral("[LiveKitVoice] Error migrating device ID: ") + result.error);
            done(std::nullopt);
            return;
        }
        done(devices::migrateDeviceId(result.devices, kind, savedId, savedName));
    });
}

void VoiceDeviceSelection::selectDefaultOutputDevice(QObject* context, Resolved done) {
    // The callback is bound to `context`, not to this object, so the selection may be gone when it
    // runs. In that case the chosen id still reaches `done` but is not stored.
    QPointer<VoiceDeviceSelection> self(this);
    system_.enumerateDevices(context, [self, done](const DeviceEnumeration& result) {
        if (result.status != DeviceEnumeration::Status::Ok) {
            klog(QStringLiteral("[LiveKitVoice] Error selecting default output: ") + result.error);
            done(std::nullopt);
            return;
        }
        const auto chosen = devices::defaultOutput(result.devices);
        if (!chosen) {
            done(std::nullopt);
            return;
        }
        // The generation increases only when the stored output really differs, so re-selecting the
        // same device notifies no listener.
        if (self && self->outputId_ != chosen->id) {
            self->outputId_ = chosen->id;
            self->generation_.set(self->generation_.value() + 1);
        }
        klog(QStringLiteral("[LiveKitVoice] Selected default output: ") + chosen->label);
        done(chosen->id);
    });
}

void VoiceDeviceSelection::runDeviceDiagnostics(const devices::DiagnosticsState& state, QObject* context,
                                                std::function<void()> done) {
    QPointer<VoiceDeviceSelection> self(this);
    system_.enumerateDevices(context, [self, state, done](const DeviceEnumeration& result) {
        QStringList lines;
        if (result.status != DeviceEnumeration::Status::Ok) {
            lines = devices::diagnosticsFailure(result.error);
        } else {
            const AudioSystem::NumberedDevices numbered =
                self ? self->system_.numberedDevices() : AudioSystem::NumberedDevices{{}, {}, QStringLiteral("gone")};
            lines = devices::diagnosticsReport(result.devices, state, numbered);
        }
        for (const QString& line : lines) klog(line);
        if (done) done();
    });
}

void VoiceDeviceSelection::follow(const Choice& input, const Choice& output) {
    inputChoice_ = input;
    outputChoice_ = output;
    // Assigning replaces any earlier hotplug subscription. The direct call resolves against the
    // devices present right now, without waiting for the first hotplug.
    hotplug_ = system_.watchDevices(this, [this] { resolveFollowed(); });
    resolveFollowed();
}

void VoiceDeviceSelection::stopFollowing() { hotplug_.cancel(); }

void VoiceDeviceSelection::resolveFollowed() {
    system_.enumerateDevices(this, [this](const DeviceEnumeration& result) {
        std::optional<QString> input, output;
        if (result.status == DeviceEnumeration::Status::Ok) {
            input = devices::migrateDeviceId(result.devices, QLatin1String(kAudioInputKind), inputChoice_.id,
                                             inputChoice_.name);
            output = devices::migrateDeviceId(result.devices, QLatin1String(kAudioOutputKind), outputChoice_.id,
                                              outputChoice_.name);
        } else {
            // After a failed enumeration both ids stay none, which means the system defaults.
            klog(QStringLiteral("[LiveKitVoice] Error migrating device ID: ") + result.error);
        }
        // A chosen device that is unplugged resolves to none, which differs from its old id, so
        // listeners are told. When it returns, the id resolves again and they are told once more.
        if (input == inputId_ && output == outputId_) return;
        inputId_ = input;
        outputId_ = output;
        generation_.set(generation_.value() + 1);
    });
}

Subscription VoiceDeviceSelection::listen(QObject* context, std::function<void()> listener) {
    return generation_.listen(context, std::move(listener));
}

}  // namespace kaleidra
