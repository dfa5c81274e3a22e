/*
 * Opens a microphone-to-output loopback and, on a periodic scheduler timer, drains its recorded
 * blocks. It takes the highest block level of each poll and smooths it into the reported level.
 * `stop`, which a failing poll also reaches, cancels the timer, closes the loopback, resets the
 * level and reports 0.0 last. The destructor only cancels and closes, without reporting.
 */
#include "MicrophoneMonitor.h"

#include "core/common/Logger.h"
#include "core/voice/AudioLevel.h"

#include <algorithm>

namespace kaleidra {

namespace {
constexpr Scheduler::Duration kPollInterval{20};
}

MicrophoneMonitor::MicrophoneMonitor(AudioSystem& system, Scheduler& scheduler, QObject* parent)
    : QObject(parent), system_(system), scheduler_(scheduler) {}

MicrophoneMonitor::~MicrophoneMonitor() {
    scheduler_.cancel(poll_);
    if (loopback_) loopback_->close();
}

bool MicrophoneMonitor::start(std::uint32_t input, std::uint32_t output, VolumeCallback callback) {
    if (running_) return true;
    callback_ = std::move(callback);
    loopback_ = system_.createLoopback();
    QString error;
    // Both a loopback the system cannot create and one that fails to open end here; a generic text
    // is logged when no error text came back.
    if (!loopback_ || !loopback_->open(input, output, &error)) {
        klog(error.isEmpty() ? QStringLiteral("Start error: audio unavailable") : error);
        loopback_.reset();
        return false;
    }
    running_ = true;
    poll_ = scheduler_.periodic(kPollInterval, this, [this] { processBuffers(); });
    return true;
}

void MicrophoneMonitor::processBuffers() {
    if (!running_ || !loopback_) return;
    double peak = 0.0;
    bool handled = false;
    // Any block, even an empty one, counts as handled, so a poll with only empty blocks still
    // reports, with a peak of 0.
    const std::optional<QString> failure = loopback_->poll([&](const char* data, int length) {
        if (length > 0) peak = std::max(peak, audiolevel::blockLevel(data, length));
        handled = true;
    });
    if (handled) {
        smoothed_ = audiolevel::smooth(smoothed_, peak);
        if (callback_) callback_(smoothed_);
    }
    if (failure) {
        // A device that went away ends the test: one line, the meter drops to zero.
        klog(QStringLiteral("[MicTest] Audio device lost: ") + *failure);
        stop();
    }
}

void MicrophoneMonitor::stop() {
    if (!running_) return;
    running_ = false;
    scheduler_.cancel(poll_);
    poll_ = Scheduler::kNoTimer;
    if (loopback_) loopback_->close();
    loopback_.reset();
    smoothed_ = 0.0;
    // The callback may start a new test or drop this monitor: call it last.
    if (auto callback = callback_) callback(0.0);
}

QStringList MicrophoneMonitor::getWinmmInputDevices() const { return system_.numberedDevices().inputs; }

QStringList MicrophoneMonitor::getWinmmOutputDevices() const { return system_.numberedDevices().outputs; }

}  // namespace kaleidra
