#pragma once

#include "core/voice/AudioDevice.h"
#include "platform/audio/AudioSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Widget-free rules for audio devices: labels, the stored choice against the
// present devices, the microphone test's device numbers and the diagnostics report.
namespace kaleidra::devices {

// The label shown for a device: its own, or "Microphone "/"Speaker " and the
// first 16 characters of its id when it has none.
QString displayLabel(const MediaDevice& device);
// The settings window's entries for one kind ("audioinput"/"audiooutput").
QList<AudioDevice> entriesOfKind(const QList<MediaDevice>& devices, const QString& kind);
QList<MediaDevice> ofKind(const QList<MediaDevice>& devices, const QString& kind);

// The stored choice (id, name) resolved against `devices` of `kind`: by id, then by
// name (either label or name contains the other), else none (the system default).
// "default" and an empty id count as no id. Logs its "[LiveKitVoice]" lines.
std::optional<QString> migrateDeviceId(const QList<MediaDevice>& devices, const QString& kind,
                                       const std::optional<QString>& savedId,
                                       const std::optional<QString>& savedName);

// The output to use when none is chosen: id "default" or a label holding "default",
// else the first output; none without outputs.
std::optional<MediaDevice> defaultOutput(const QList<MediaDevice>& devices);

// The microphone test's device numbers for the stored names. Names are compared by
// containment both ways, so a name cut to 31 characters still matches. Inputs fall
// back to 0, outputs to kWaveMapper (the default output). Logs the "[Main] Mapped"
// lines when a name is stored.
struct NumberedRoute {
    std::uint32_t input = 0;
    std::uint32_t output = kWaveMapper;
};
std::uint32_t numberedInput(const QStringList& inputNames, const std::optional<QString>& savedName);
std::uint32_t numberedOutput(const QStringList& outputNames, const std::optional<QString>& savedName);

// What the diagnostics report shows besides the devices.
struct DiagnosticsState {
    std::optional<QString> selectedInputId;
    std::optional<QString> selectedOutputId;
    bool muted = false;
    QString connectionState;
};
// The whole report, line by line, from the header to the closing line.
// `numbered` fills the WinMM lines (its error gives the failure line instead).
QStringList diagnosticsReport(const QList<MediaDevice>& devices, const DiagnosticsState& state,
                              const AudioSystem::NumberedDevices& numbered);
// The lines of a report that could not be made.
QStringList diagnosticsFailure(const QString& error);

}  // namespace kaleidra::devices
