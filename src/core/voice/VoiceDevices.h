#pragma once

#include "core/chat/ChatEnums.h"
#include "core/voice/AudioDevice.h"

#include <QList>
#include <QString>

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
// those the room's capture and playback accept. Failures give empty lists or none
// and are logged by the implementation.
class VoiceDevices {
public:
    enum class Kind { input, output };

    virtual ~VoiceDevices() = default;

    // In enumeration order.
    virtual QList<AudioDevice> inputDevices() = 0;
    virtual QList<AudioDevice> outputDevices() = 0;
    // Resolves a saved choice against the present devices: by id, then by name;
    // none means the system default.
    virtual std::optional<QString> migrateDeviceId(Kind kind, const std::optional<QString>& savedId,
                                                   const std::optional<QString>& savedName) = 0;
    // Writes the whole device picture to the log.
    virtual void runDeviceDiagnostics(const VoiceDiagnosticsState& current) = 0;
};

// Knows no devices: everything plays and records on the system defaults.
class SystemDefaultVoiceDevices final : public VoiceDevices {
public:
    QList<AudioDevice> inputDevices() override { return {}; }
    QList<AudioDevice> outputDevices() override { return {}; }
    std::optional<QString> migrateDeviceId(Kind, const std::optional<QString>&,
                                           const std::optional<QString>&) override {
        return std::nullopt;
    }
    void runDeviceDiagnostics(const VoiceDiagnosticsState&) override {}
};

}  // namespace kaleidra
