/*
 * Runs at most one microphone test for another window. Each start drops any previous
 * MicrophoneMonitor, maps the saved device names to numbers of the numbered device view, and
 * forwards each level as text through `sendLevel`. A failed send stops the monitor.
 */
#include "MicTestSession.h"

#include "core/voice/DeviceResolution.h"
#include "core/voice/MicrophoneMonitor.h"

#include <QLocale>
#include <QPointer>

namespace kaleidra {

MicTestSession::MicTestSession(AudioSystem& system, Scheduler& scheduler, QObject* parent)
    : QObject(parent), system_(system), scheduler_(scheduler) {}

MicTestSession::~MicTestSession() { stop(); }

QString MicTestSession::formatLevel(double level) { return QString::number(level, 'g', QLocale::FloatingPointShortest); }

bool MicTestSession::start(const std::optional<QString>& savedMicName, const std::optional<QString>& savedOutputName,
                           SendLevel sendLevel) {
    stop();
    monitor_ = new MicrophoneMonitor(system_, scheduler_, this);
    const AudioSystem::NumberedDevices numbered = system_.numberedDevices();
    const std::uint32_t input = devices::numberedInput(numbered.inputs, savedMicName);
    const std::uint32_t output = devices::numberedOutput(numbered.outputs, savedOutputName);
    QPointer<MicrophoneMonitor> monitor(monitor_);
    // The QPointer lets the callback skip `stop` once the monitor has been deleted.
    return monitor_->start(input, output, [monitor, sendLevel](double level) {
        // A window that no longer listens ends the test.
        if (!sendLevel(formatLevel(level)) && monitor) monitor->stop();
    });
}

bool MicTestSession::stop() {
    if (!monitor_) return true;
    MicrophoneMonitor* monitor = std::exchange(monitor_, nullptr);
    monitor->stop();
    // It is deleted later rather than at once because `stop` may be reached while the monitor is
    // still inside its own poll or callback.
    monitor->deleteLater();
    return true;
}

bool MicTestSession::isRunning() const { return monitor_ && monitor_->isRunning(); }

}  // namespace kaleidra
