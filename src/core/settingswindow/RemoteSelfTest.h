#pragma once

#include "core/common/Scheduler.h"
#include "core/ipc/WindowChannel.h"
#include "core/selftest/SelfTestProgress.h"

namespace kaleidra {

// The connection check as the settings window sees it: it runs in the main window,
// where the sign-in, the voice room and the audio devices are; this asks for a run
// ("start_connection_test") and mirrors each step the main window sends back
// ("connection_test_progress"). A main window that does not answer, or goes
// quiet, ends the run here with a plain verdict: the settings window never waits
// longer than the check's own limit and a little more.
class RemoteSelfTest final : public SelfTestProgress {
    Q_OBJECT
public:
    // The check's own 20 s and the time for its last line to travel.
    static constexpr Scheduler::Duration kWaitLimit{21'000};

    RemoteSelfTest(WindowChannel& channel, Scheduler& scheduler, QObject* parent = nullptr);
    ~RemoteSelfTest() override;

    void start() override;
    bool running() const override { return running_; }
    bool finished() const override { return finished_; }
    bool allPassed() const override { return allPassed_; }
    const QList<SelfTestLine>& lines() const override { return lines_; }
    QString verdict() const override { return verdict_; }
    QString report() const override { return report_; }

    // A "connection_test_progress" argument from the main window.
    void takeProgress(const QString& argument);

private:
    void fail(const QString& verdict);

    WindowChannel& channel_;
    Scheduler& scheduler_;
    QList<SelfTestLine> lines_;
    QString verdict_;
    QString report_;
    Scheduler::TimerId waitTimer_ = Scheduler::kNoTimer;
    // Counts runs, so the answer to an earlier start never touches a later one.
    quint64 run_ = 0;
    bool running_ = false;
    bool finished_ = false;
    bool allPassed_ = false;
};

}  // namespace kaleidra
