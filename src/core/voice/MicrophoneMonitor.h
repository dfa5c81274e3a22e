#pragma once

#include "core/common/Scheduler.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace kaleidra {

// The microphone test: the player hears their microphone through the chosen
// output while a smoothed peak level (0.0 to 1.0) is reported after every poll
// that found recorded blocks. Polls every 20 ms through the scheduler; nothing runs
// while it is stopped.
class MicrophoneMonitor : public QObject {
    Q_OBJECT
public:
    using VolumeCallback = std::function<void(double level)>;

    MicrophoneMonitor(AudioSystem& system, Scheduler& scheduler, QObject* parent = nullptr);
    ~MicrophoneMonitor() override;

    // `input`/`output` are numbers of the numbered view (`output` may be kWaveMapper).
    // True when the test runs; a second start while running returns true and keeps
    // the first callback. False (logged) when a device cannot be opened.
    bool start(std::uint32_t input, std::uint32_t output, VolumeCallback callback);
    // Stops, releases the devices and reports 0.0; nothing when not running.
    void stop();
    bool isRunning() const { return running_; }
    double smoothedLevel() const { return smoothed_; }

    // The numbered view's names (Windows: WinMM names of at most 31 characters).
    QStringList getWinmmInputDevices() const;
    QStringList getWinmmOutputDevices() const;

private:
    void processBuffers();

    AudioSystem& system_;
    Scheduler& scheduler_;
    std::unique_ptr<MicLoopback> loopback_;
    VolumeCallback callback_;
    Scheduler::TimerId poll_ = Scheduler::kNoTimer;
    bool running_ = false;
    double smoothed_ = 0.0;
};

}  // namespace kaleidra
