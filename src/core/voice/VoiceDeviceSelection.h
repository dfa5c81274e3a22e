#pragma once

#include "core/common/EventSource.h"
#include "core/voice/DeviceResolution.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kaleidra {

// The voice room's side of the devices: the stored choice resolved against the
// present devices (by id, then by name, else the system default), the default
// output, and the diagnostics report. Ids are `MediaDevice::id` (see AudioSystem.h:
// the `device` of pulsesrc/pulsesink on Linux).
//
// While `follow` is active the resolution is redone whenever devices come or go:
// a chosen device that vanished gives "none" (the system default) and is taken
// again when it returns; listeners hear every change of the resolved ids.
class VoiceDeviceSelection : public QObject {
    Q_OBJECT
public:
    using Resolved = std::function<void(std::optional<QString> id)>;

    explicit VoiceDeviceSelection(AudioSystem& system, QObject* parent = nullptr);

    // `kind` is "audioinput" or "audiooutput". Completes later, bound to `context`.
    void migrateDeviceId(const QString& kind, const std::optional<QString>& savedId,
                         const std::optional<QString>& savedName, QObject* context, Resolved done);
    // Takes the default output (or the first) as the selected output; `done` gets its id.
    void selectDefaultOutputDevice(QObject* context, Resolved done);
    // Writes the report to the log; `done` (optional) runs after the last line.
    void runDeviceDiagnostics(const devices::DiagnosticsState& state, QObject* context,
                              std::function<void()> done = {});

    struct Choice {
        std::optional<QString> id;
        std::optional<QString> name;
    };
    void follow(const Choice& input, const Choice& output);
    void stopFollowing();
    std::optional<QString> inputId() const { return inputId_; }
    std::optional<QString> outputId() const { return outputId_; }
    [[nodiscard]] Subscription listen(QObject* context, std::function<void()> listener);

private:
    void resolveFollowed();

    AudioSystem& system_;
    Choice inputChoice_;
    Choice outputChoice_;
    std::optional<QString> inputId_;
    std::optional<QString> outputId_;
    Subscription hotplug_;
    ValueNotifier<int> generation_{0};
};

}  // namespace kaleidra
