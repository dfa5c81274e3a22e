#pragma once

#include "core/chat/ChatEnums.h"
#include "core/voice/AudioDevice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

// What the voice service shows in the device diagnostics report.
struct VoiceDiagnosticsState {
    std::optional<QString> selectedInputId;
    std::optional<QString> selectedOutputId;
    bool muted = true;
    VoiceConnectionState state = VoiceConnectionState::disconnected;
};

// The media-device view the voice rooms capture from and play to. Device ids are
// those the room's capture and playback accept. Every operation completes later,
// bound to `context`; failures give empty lists or none and are logged by the
// implementation.
class VoiceDevices {
public:
    enum class Kind { input, output };
    using Resolved = std::function<void(std::optional<QString> id)>;
    using Listed = std::function<void(QList<AudioDevice> devices)>;

    virtual ~VoiceDevices() = default;

    // In enumeration order.
    virtual void inputDevices(QObject* context, Listed done) = 0;
    virtual void outputDevices(QObject* context, Listed done) = 0;
    // Resolves a saved choice against the present devices: by id, then by name;
    // none means the system default.
    virtual void migrateDeviceId(Kind kind, const std::optional<QString>& savedId,
                                 const std::optional<QString>& savedName, QObject* context, Resolved done) = 0;
    // The default output (or the first one), logged; none without outputs.
    virtual void selectDefaultOutputDevice(QObject* context, Resolved done) = 0;
    // Writes the whole device picture to the log.
    virtual void runDeviceDiagnostics(const VoiceDiagnosticsState& current, QObject* context,
                                      std::function<void()> done) = 0;
};

// Knows no devices: everything plays and records on the system defaults.
class SystemDefaultVoiceDevices final : public VoiceDevices {
public:
    void inputDevices(QObject* context, Listed done) override { later(context, [done] { done({}); }); }
    void outputDevices(QObject* context, Listed done) override { later(context, [done] { done({}); }); }
    void migrateDeviceId(Kind, const std::optional<QString>&, const std::optional<QString>&, QObject* context,
                         Resolved done) override {
        later(context, [done] { done(std::nullopt); });
    }
    void selectDefaultOutputDevice(QObject* context, Resolved done) override {
        later(context, [done] { done(std::nullopt); });
    }
    void runDeviceDiagnostics(const VoiceDiagnosticsState&, QObject* context, std::function<void()> done) override {
        later(context, [done] {
            if (done) done();
        });
    }

private:
    static void later(QObject* context, std::function<void()> work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
};

}  // namespace kaleidra
