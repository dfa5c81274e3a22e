/*
 * Runs the connection check in the main window by remote call and mirrors its progress into this
 * SelfTestProgress. start() sends the request and arms a wait timer. takeProgress() copies each
 * snapshot the main window sends until one says it is finished. fail() ends the run here when the
 * request fails, is refused, or the timer fires. A run counter keeps a late answer to an earlier
 * start out of a later run.
 */
#include "core/settingswindow/RemoteSelfTest.h"

#include "core/common/Logger.h"

namespace kaleidra {

RemoteSelfTest::RemoteSelfTest(WindowChannel& channel, Scheduler& scheduler, QObject* parent)
    : SelfTestProgress(parent), channel_(channel), scheduler_(scheduler) {}

// A pending wait timer is cancelled so it cannot call fail() on this object once it is gone.
RemoteSelfTest::~RemoteSelfTest() { scheduler_.cancel(waitTimer_); }

void RemoteSelfTest::start() {
    // A start while a run is going is ignored; a finished run may be started again.
    if (running_) return;
    const quint64 run = ++run_;
    lines_.clear();
    report_.clear();
    running_ = true;
    finished_ = false;
    allPassed_ = false;
    verdict_ = QStringLiteral("Comprobando la conexión…");
    scheduler_.cancel(waitTimer_);
    waitTimer_ = scheduler_.singleShot(kWaitLimit, this, [this] {
        waitTimer_ = Scheduler::kNoTimer;
        fail(QStringLiteral("Falla: la ventana principal no terminó la comprobación a tiempo."));
    });
    // The cleared lines and the new verdict are shown before the main window answers.
    emit progress();
    channel_.invokeMethod(kMainWindowId, QStringLiteral("start_connection_test"), QString(), this,
                          [this, run](WindowCallOutcome outcome) {
                              // An answer to an earlier run, or one that arrives after this run
                              // has ended, is dropped.
                              if (run != run_ || !running_) return;
                              if (outcome.failed()) {
                                  klog(QStringLiteral("[Settings] Failed to start connection test: ") + *outcome.error);
                                  return fail(QStringLiteral("Falla: la ventana principal no responde; "
                                                             "cierra la configuración y vuelve a abrirla."));
                              }
                              // Only the text "true" means the main window began; the run then
                              // waits for progress lines or the timer.
                              if (outcome.result != QLatin1String("true")) {
                                  fail(QStringLiteral("Falla: la ventana principal no puede hacer la comprobación."));
                              }
                          });
}

void RemoteSelfTest::takeProgress(const QString& argument) {
    if (!running_) return;  // a line of a run this window gave up on
    const auto snapshot = decodeSelfTest(argument);
    if (!snapshot) {
        klog(QStringLiteral("[Settings] Ignored a malformed connection test progress"));
        return;
    }
    lines_ = snapshot->lines;
    verdict_ = snapshot->verdict;
    // Only a snapshot that is both finished and not running ends the run; any other snapshot just
    // updates the lines and the verdict.
    if (snapshot->finished && !snapshot->running) {
        scheduler_.cancel(waitTimer_);
        waitTimer_ = Scheduler::kNoTimer;
        running_ = false;
        finished_ = true;
        allPassed_ = snapshot->allPassed;
        report_ = snapshot->report;
        emit progress();
        emit done();
        return;
    }
    emit progress();
}

void RemoteSelfTest::fail(const QString& verdict) {
    scheduler_.cancel(waitTimer_);
    waitTimer_ = Scheduler::kNoTimer;
    running_ = false;
    finished_ = true;
    allPassed_ = false;
    // What did not come back was not checked.
    for (SelfTestLine& line : lines_) {
        if (line.state == SelfTestState::Waiting || line.state == SelfTestState::Running) {
            line.state = SelfTestState::Skipped;
            line.detail = QStringLiteral("no comprobado");
        }
    }
    verdict_ = verdict;
    report_ = QStringLiteral("Comprobación de conexión\n");
    for (const QString& line : lineTexts()) report_ += line + QLatin1Char('\n');
    report_ += QStringLiteral("Resultado: ") + verdict_;
    klog(QStringLiteral("[Settings] Connection test: ") + verdict_);
    emit progress();
    emit done();
}

}  // namespace kaleidra
