/*
 * Turns the media facility's device list into what the voice code needs: display labels, per-kind
 * entries, the stored choice matched to a present device, positions for the microphone test, and
 * the diagnostics report as text lines. The functions keep no state and build new lists; filtering
 * by kind goes through ofKind, which keeps list order, so a first match is the first in the
 * facility's order.
 */
#include "DeviceResolution.h"

#include "core/common/Logger.h"

#include <algorithm>

namespace kaleidra::devices {
namespace {

// Either string inside the other counts, so a stored "USB Mic" matches the label "USB Mic (2)" and
// a longer stored name matches a shorter label.
bool containsEitherWay(const QString& a, const QString& b) { return a.contains(b) || b.contains(a); }

QString optionalText(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

// The position of the first name that matches `saved` by containment, or none.
std::optional<std::uint32_t> matchName(const QStringList& names, const QString& saved) {
    // Names are tried in order and the first containment match wins, so two similar names resolve
    // to the earlier one.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (containsEitherWay(names[i], saved)) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

}  // namespace

QString displayLabel(const MediaDevice& device) {
    // Any kind other than the output kind gets the microphone prefix; an id shorter than 16
    // characters is used whole.
    if (!device.label.isEmpty()) return device.label;
    const QString prefix = device.kind == QLatin1String(kAudioOutputKind) ? QStringLiteral("Speaker ")
                                                                           : QStringLiteral("Microphone ");
    return prefix + device.id.left(16);
}

QList<MediaDevice> ofKind(const QList<MediaDevice>& devices, const QString& kind) {
    QList<MediaDevice> out;
    for (const MediaDevice& d : devices) {
        if (d.kind == kind) out.append(d);
    }
    return out;
}

QList<AudioDevice> entriesOfKind(const QList<MediaDevice>& devices, const QString& kind) {
    QList<AudioDevice> out;
    // Every entry gets 2 channels, whatever the device.
    for (const MediaDevice& d : ofKind(devices, kind)) out.append(AudioDevice{d.id, displayLabel(d), 2});
    return out;
}

std::optional<QString> migrateDeviceId(const QList<MediaDevice>& devices, const QString& kind,
                                       const std::optional<QString>& savedId,
                                       const std::optional<QString>& savedName) {
    std::optional<QString> id = savedId;
    // An empty or "default" id is dropped for the id match only; the early return still looks at
    // savedId, so such an id without a name still scans and logs the no-match line.
    if (id && (id->isEmpty() || *id == QLatin1String("default"))) id.reset();
    if (!savedId && !savedName) return std::nullopt;
    const QList<MediaDevice> candidates = ofKind(devices, kind);
    klog(QStringLiteral("[LiveKitVoice] Scanning %1 %2 devices for match...").arg(candidates.size()).arg(kind));
    // The id match is tried over all candidates before any name match, so an exact id beats an
    // earlier device whose label happens to contain the name.
    if (id) {
        for (const MediaDevice& d : candidates) {
            if (d.id == *id) {
                klog(QStringLiteral("[LiveKitVoice] Found device by ID: ") + d.label);
                return d.id;
            }
        }
    }
    if (savedName) {
        for (const MediaDevice& d : candidates) {
            // The device's id is returned, not its label, so a choice stored by name comes back as
            // an id.
            if (containsEitherWay(d.label, *savedName)) {
                klog(QStringLiteral("[LiveKitVoice] Found device by name match: ") + d.label);
                return d.id;
            }
        }
    }
    klog(QStringLiteral("[LiveKitVoice] No matching device found, will use system default"));
    return std::nullopt;
}

std::optional<MediaDevice> defaultOutput(const QList<MediaDevice>& devices) {
    const QList<MediaDevice> outputs = ofKind(devices, QLatin1String(kAudioOutputKind));
    if (outputs.isEmpty()) return std::nullopt;
    // The label is lowercased first, so "Default" and "DEFAULT" count too.
    for (const MediaDevice& d : outputs) {
        if (d.id == QLatin1String("default") || d.label.toLower().contains(QLatin1String("default"))) return d;
    }
    return outputs.first();
}

std::uint32_t numberedInput(const QStringList& inputNames, const std::optional<QString>& savedName) {
    if (!savedName) return 0;
    // Example: names ["Line In", "USB Microphone"] and saved "USB Microphone (2- Generic)" give 1;
    // no match gives 0, the same number as a match at position 0.
    const std::uint32_t number = matchName(inputNames, *savedName).value_or(0);
    klog(QStringLiteral("[Main] Mapped input name \"%1\" to winmm index %2").arg(*savedName).arg(number));
    return number;
}

std::uint32_t numberedOutput(const QStringList& outputNames, const std::optional<QString>& savedName) {
    if (!savedName) return kWaveMapper;
    // Without a match the output stays on kWaveMapper rather than a numbered device.
    const std::uint32_t number = matchName(outputNames, *savedName).value_or(kWaveMapper);
    klog(QStringLiteral("[Main] Mapped output name \"%1\" to winmm index %2").arg(*savedName).arg(number));
    return number;
}

// A 62-character frame line: one end character on each side of 60 copies of the fill character.
static QString boxLine(QChar left, QChar right) { return left + QString(60, QChar(0x2550)) + right; }

QStringList diagnosticsReport(const QList<MediaDevice>& devices, const DiagnosticsState& state,
                              const AudioSystem::NumberedDevices& numbered) {
    QStringList lines;
    lines << boxLine(QChar(0x2554), QChar(0x2557))
          << QChar(0x2551) + QString(11, QChar(' ')) + QStringLiteral("AUDIO DEVICE DIAGNOSTICS REPORT") +
                 QString(19, QChar(' ')) + QChar(0x2551)
          << boxLine(QChar(0x255A), QChar(0x255D));
    lines << QStringLiteral("[Diag] Total devices found: %1").arg(devices.size());
    for (const MediaDevice& d : devices) {
        lines << QStringLiteral("[Diag] Device: %1 | ID: %2 | Kind: %3").arg(d.label, d.id, d.kind);
    }
    const QList<MediaDevice> inputs = ofKind(devices, QLatin1String(kAudioInputKind));
    const QList<MediaDevice> outputs = ofKind(devices, QLatin1String(kAudioOutputKind));
    lines << QStringLiteral("[Diag] Input devices (%1):").arg(inputs.size());
    for (const MediaDevice& d : inputs) lines << QStringLiteral("[Diag]   Input: %1 | ID: %2").arg(d.label, d.id);
    lines << QStringLiteral("[Diag] Output devices (%1):").arg(outputs.size());
    for (const MediaDevice& d : outputs) lines << QStringLiteral("[Diag]   Output: %1 | ID: %2").arg(d.label, d.id);
    lines << QStringLiteral("[Diag] CURRENT SETTINGS:")
          << QStringLiteral("[Diag]   Selected Input ID: ") + optionalText(state.selectedInputId)
          << QStringLiteral("[Diag]   Selected Output ID: ") + optionalText(state.selectedOutputId)
          << QStringLiteral("[Diag]   Is Muted: ") + (state.muted ? QStringLiteral("true") : QStringLiteral("false"))
          << QStringLiteral("[Diag]   Connection State: ") + state.connectionState;
    const auto existence = [&lines](const QList<MediaDevice>& list, const std::optional<QString>& id,
                                    const QString& which, const QString& warningWhich) {
        // Only a stored id is checked; with none, neither the exists line nor the warning appears.
        if (!id) return;
        const bool exists = std::any_of(list.begin(), list.end(), [&](const MediaDevice& d) { return d.id == *id; });
        lines << QStringLiteral("[Diag]   %1 device exists: %2").arg(which, exists ? "true" : "false");
        if (!exists) {
            lines << QStringLiteral("[Diag]   \u26A0\uFE0F WARNING: Selected %1 device %2 not found!").arg(warningWhich, *id);
        }
    };
    existence(inputs, state.selectedInputId, QStringLiteral("Input"), QStringLiteral("input"));
    existence(outputs, state.selectedOutputId, QStringLiteral("Output"), QStringLiteral("output"));
    // An empty error means the numbered enumeration worked, and both name lists are printed
    // comma-separated inside brackets.
    if (numbered.error.isEmpty()) {
        lines << QStringLiteral("[Diag] WinMM Input Devices: [%1]").arg(numbered.inputs.join(QStringLiteral(", ")))
              << QStringLiteral("[Diag] WinMM Output Devices: [%1]").arg(numbered.outputs.join(QStringLiteral(", ")));
    } else {
        lines << QStringLiteral("[Diag] WinMM enumeration failed: ") + numbered.error;
    }
    // The closing rule is the fill character alone, without end characters, and closes the failure
    // lines too.
    lines << QString(60, QChar(0x2550));
    return lines;
}

QStringList diagnosticsFailure(const QString& error) {
    // The stack line is fixed text, since no trace is passed in.
    return {QStringLiteral("[Diag] CRITICAL ERROR during diagnostics: ") + error,
            QStringLiteral("[Diag] Stack: ") + QStringLiteral("(no stack trace)"),
            QString(60, QChar(0x2550))};
}

}  // namespace kaleidra::devices
