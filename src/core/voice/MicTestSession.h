#pragma once

#include "core/common/Scheduler.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

class MicrophoneMonitor;

// The main window's side of the settings window's microphone test: at most one
// MicrophoneMonitor, made anew for each start; the saved device names are mapped to
// the numbered view and every level goes to `sendLevel` as the shortest decimal
// text that reads back to the same value ("0.42"). When `sendLevel` reports that it
// could not send, the test stops.
class MicTestSession : public QObject {
    Q_OBJECT
public:
    // Returns whether the level reached the other window.
    using SendLevel = std::function<bool(const QString& level)>;

    MicTestSession(AudioSystem& system, Scheduler& scheduler, QObject* parent = nullptr);
    ~MicTestSession() override;

    // Stops a test left running, then starts one. The answer for the settings window.
    bool start(const std::optional<QString>& savedMicName, const std::optional<QString>& savedOutputName,
               SendLevel sendLevel);
    // Stops and forgets the test; true also when none ran.
    bool stop();
    bool isRunning() const;

    static QString formatLevel(double level);

private:
    AudioSystem& system_;
    Scheduler& scheduler_;
    MicrophoneMonitor* monitor_ = nullptr;
};

}  // namespace kaleidra
