/*
 * Implements the VoiceDevices view on top of AudioSystem and VoiceDeviceSelection. Device lists
 * come straight from an enumeration filtered by kind string. Migration, default output and
 * diagnostics are forwarded to the selection after the interface's types are translated into the
 * selection's: the Kind enum becomes a kind string, and the diagnostics state is copied field by
 * field.
 */
#include "SelectionVoiceDevices.h"

#include "core/voice/DeviceResolution.h"
#include "core/voice/VoiceDeviceSelection.h"

namespace kaleidra {

void SelectionVoiceDevices::listKind(const char* kind, QObject* context, Listed done) {
    system_.enumerateDevices(context, [kind, done](const DeviceEnumeration& result) {
        // The kind is turned into a QString only when the enumeration answers, which is when
        // entriesOfKind filters the devices.
        done(devices::entriesOfKind(result.devices, QString::fromLatin1(kind)));
    });
}

void SelectionVoiceDevices::inputDevices(QObject* context, Listed done) {
    listKind(kAudioInputKind, context, std::move(done));
}

void SelectionVoiceDevices::outputDevices(QObject* context, Listed done) {
    listKind(kAudioOutputKind, context, std::move(done));
}

void SelectionVoiceDevices::migrateDeviceId(Kind kind, const std::optional<QString>& savedId,
                                            const std::optional<QString>& savedName, QObject* context,
                                            Resolved done) {
    // Kind::input maps to the input kind string, and every other value maps to the output kind
    // string.
    selection_.migrateDeviceId(QString::fromLatin1(kind == Kind::input ? kAudioInputKind : kAudioOutputKind),
                               savedId, savedName, context, std::move(done));
}

void SelectionVoiceDevices::selectDefaultOutputDevice(QObject* context, Resolved done) {
    selection_.selectDefaultOutputDevice(context, std::move(done));
}

void SelectionVoiceDevices::runDeviceDiagnostics(const VoiceDiagnosticsState& current, QObject* context,
                                                 std::function<void()> done) {
    devices::DiagnosticsState state;
    state.selectedInputId = current.selectedInputId;
    state.selectedOutputId = current.selectedOutputId;
    state.muted = current.muted;
    // The selection's diagnostics state holds the connection state as its printed name, not as the
    // enum.
    state.connectionState = printName(current.state);
    selection_.runDeviceDiagnostics(state, context, std::move(done));
}

}  // namespace kaleidra
