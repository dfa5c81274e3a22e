/*
 * Runs the check steps one at a time, each under its own time limit and all under a whole-run
 * limit, and keeps one line per step that it announces through progress(). runStep starts a step;
 * the step's answer, its timer or the whole-run timer each lead to finishStep, which records the
 * line and goes on to the next step or to finishRun. Registered secrets and address queries are
 * scrubbed from the details and the report.
 */
#include "core/selftest/ConnectionSelfTest.h"

#include "core/common/Logger.h"

#include <QPointer>
#include <QRegularExpression>

namespace kaleidra {

ConnectionSelfTest::ConnectionSelfTest(Scheduler& scheduler, QList<SelfTestStep> steps, QObject* parent)
    : SelfTestProgress(parent), scheduler_(scheduler), steps_(std::move(steps)) {
    // Steps that would not fit in the whole limit are cut to what is left.
    Scheduler::Duration left = kWholeLimit;
    // For example, with a whole limit of 30 s, steps of 10, 15 and 10 s keep 10 and 15, the third
    // is cut to 5, and any later step gets 0.
    for (SelfTestStep& step : steps_) {
        step.limit = std::min(step.limit, left);
        left -= step.limit;
        lines_.append(Line{step.title});
    }
}

ConnectionSelfTest::~ConnectionSelfTest() {
    scheduler_.cancel(stepTimer_);
    scheduler_.cancel(wholeTimer_);
    delete stepContext_;
}

void ConnectionSelfTest::start() {
    // A second start during a run is ignored; a finished run can be started again, with each line
    // reset to its title only.
    if (running_) return;
    for (Line& line : lines_) line = Line{line.title};
    running_ = true;
    finished_ = false;
    chainBroken_ = false;
    klog(QStringLiteral("[SelfTest] Starting connection check"));
    wholeTimer_ = scheduler_.singleShot(kWholeLimit, this, [this] {
        wholeTimer_ = Scheduler::kNoTimer;
        // This timer only ends the current step. finishStep then sees the cleared timer and marks
        // the remaining steps as skipped.
        if (current_ >= 0) finishStep(current_, SelfTestOutcome::fail(QStringLiteral("tiempo agotado")));
    });
    emit progress();
    runStep(0);
}

void ConnectionSelfTest::runStep(int index) {
    // While the chain is broken, steps that need it are skipped and the others still run. Moving
    // past the last step finishes the run.
    for (; index < steps_.size(); ++index) {
        if (!(steps_[index].needsChain && chainBroken_)) break;
        lines_[index].state = State::Skipped;
        lines_[index].detail = QStringLiteral("no comprobado");
    }
    if (index >= steps_.size()) return finishRun();
    current_ = index;
    lines_[index].state = State::Running;
    stepStarted_ = scheduler_.now();
    // Each step gets a fresh context that its timer and work are bound to, and finishStep
    // schedules that context's deletion.
    stepContext_ = new QObject(this);
    stepTimer_ = scheduler_.singleShot(steps_[index].limit, stepContext_, [this, index] {
        stepTimer_ = Scheduler::kNoTimer;
        finishStep(index, SelfTestOutcome::fail(QStringLiteral("sin respuesta en %1 s")
                                                    .arg(double(steps_[index].limit.count()) / 1000.0)));
    });
    emit progress();
    QPointer<QObject> context(stepContext_);
    // The context guard drops an answer that arrives after a timeout has already ended the step
    // and its context has been deleted.
    steps_[index].run(stepContext_, [this, index, context](const SelfTestOutcome& outcome) {
        // Later, so a step that answers at once still ends outside its own call.
        QMetaObject::invokeMethod(
            this, [this, index, context, outcome] { if (context) finishStep(index, outcome); },
            Qt::QueuedConnection);
    });
}

void ConnectionSelfTest::finishStep(int index, const SelfTestOutcome& outcome) {
    // Stale calls, such as a late answer or anything after the run has ended, are ignored by the
    // index and running checks.
    if (index != current_ || !running_) return;
    scheduler_.cancel(stepTimer_);
    stepTimer_ = Scheduler::kNoTimer;
    // The step's own work (sockets, timers) is bound to this context: it stops here.
    stepContext_->deleteLater();
    stepContext_ = nullptr;
    Line& line = lines_[index];
    line.state = outcome.ok ? State::Passed : State::Failed;
    line.detail = scrub(outcome.detail, secrets_);
    line.took = scheduler_.now() - stepStarted_;
    klog(QStringLiteral("[SelfTest] ") + lineText(line));
    if (!outcome.ok && steps_[index].needsChain) chainBroken_ = true;
    current_ = -1;
    if (!wholeTimer_) {
        // Out of time overall: what did not run is not checked.
        for (int i = index + 1; i < lines_.size(); ++i) {
            lines_[i].state = State::Skipped;
            lines_[i].detail = QStringLiteral("no comprobado");
        }
        return finishRun();
    }
    runStep(index + 1);
}

void ConnectionSelfTest::finishRun() {
    scheduler_.cancel(wholeTimer_);
    wholeTimer_ = Scheduler::kNoTimer;
    current_ = -1;
    running_ = false;
    finished_ = true;
    klog(QStringLiteral("[SelfTest] ") + verdict());
    emit progress();
    emit done();
}

bool ConnectionSelfTest::allPassed() const {
    // Skipped lines count as not passed, so a run that was cut short never reports that everything
    // passed.
    if (!finished_) return false;
    for (const Line& line : lines_) {
        if (line.state != State::Passed) return false;
    }
    return true;
}

QString ConnectionSelfTest::verdict() const {
    if (running_) return QStringLiteral("Comprobando la conexión…");
    if (!finished_) return QString();
    // The first failed line decides the verdict, with that step's advice appended. With no
    // failure, any line that did not pass gives the "not finished" text.
    for (int i = 0; i < lines_.size(); ++i) {
        if (lines_[i].state != State::Failed) continue;
        QString text = QStringLiteral("Falla: %1.").arg(lines_[i].title);
        if (!steps_[i].advice.isEmpty()) text += QLatin1Char(' ') + steps_[i].advice;
        return text;
    }
    for (const Line& line : lines_) {
        if (line.state != State::Passed) return QStringLiteral("La comprobación no ha terminado.");
    }
    return QStringLiteral("Todo funciona: la conexión, la voz y el audio están bien.");
}

QString ConnectionSelfTest::report() const {
    QString text = QStringLiteral("Comprobación de conexión\n");
    for (const QString& line : lineTexts()) text += line + QLatin1Char('\n');
    text += QStringLiteral("Resultado: ") + verdict();
    // The whole report is scrubbed again, which also covers the titles and the advice.
    return scrub(text, secrets_);
}

void ConnectionSelfTest::addSecret(const QString& secret) {
    if (!secret.isEmpty() && !secrets_.contains(secret)) secrets_.append(secret);
}

QString ConnectionSelfTest::scrub(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets) {
        if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
    }
    // An address keeps its scheme, host and path; its query and fragment can carry a token.
    static const QRegularExpression query(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)[?#][^\s]*)"));
    text.replace(query, QStringLiteral("\\1"));
    return text;
}

}  // namespace kaleidra
