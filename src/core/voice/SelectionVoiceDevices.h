#pragma once

#include "core/voice/VoiceDevices.h"

namespace kaleidra {

class AudioSystem;
class VoiceDeviceSelection;

// The voice service's devices as the audio side sees them: the platform's media
// devices and the selection rules (by id, by name, default output, diagnostics).
class SelectionVoiceDevices final : public VoiceDevices {
public:
    SelectionVoiceDevices(AudioSystem& system, VoiceDeviceSelection& selection)
        : system_(system), selection_(selection) {}

    void inputDevices(QObject* context, Listed done) override;
    void outputDevices(QObject* context, Listed done) override;
    void migrateDeviceId(Kind kind, const std::optional<QString>& savedId, const std::optional<QString>& savedName,
                         QObject* context, Resolved done) override;
    void selectDefaultOutputDevice(QObject* context, Resolved done) override;
    void runDeviceDiagnostics(const VoiceDiagnosticsState& current, QObject* context,
                              std::function<void()> done) override;

private:
    void listKind(const char* kind, QObject* context, Listed done);

    AudioSystem& system_;
    VoiceDeviceSelection& selection_;
};

}  // namespace kaleidra
