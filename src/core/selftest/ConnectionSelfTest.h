#pragma once

#include "core/common/Scheduler.h"
#include "core/selftest/SelfTestProgress.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kaleidra {

// The outcome of one step: passed or not, and a short Spanish detail.
struct SelfTestOutcome {
    bool ok = false;
    QString detail;
    static SelfTestOutcome pass(QString detail = {}) { return {true, std::move(detail)}; }
    static SelfTestOutcome fail(QString detail) { return {false, std::move(detail)}; }
};

// One step of the connection check. `run` gets a context that dies when the step
// ends (passed, failed or out of time), so a late answer is never seen.
struct SelfTestStep {
    using Done = std::function<void(const SelfTestOutcome&)>;
    QString title;       // "Servidor accesible"
    QString advice;      // what the player can do when it fails
    Scheduler::Duration limit{2000};
    // Skipped (not run) once an earlier step of the same chain failed.
    bool needsChain = true;
    std::function<void(QObject* context, Done done)> run;
};

// Runs the steps one after another, each within its own limit, and tells how it
// went: a progress line per step, a verdict in plain Spanish, and a report for
// bug reports with secrets and address queries removed. The limits add up to at
// most kWholeLimit, and a run never outlasts it.
class ConnectionSelfTest final : public SelfTestProgress {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kWholeLimit{20'000};

    using State = SelfTestState;
    using Line = SelfTestLine;

    ConnectionSelfTest(Scheduler& scheduler, QList<SelfTestStep> steps, QObject* parent = nullptr);
    ~ConnectionSelfTest() override;

    void start() override;
    bool running() const override { return running_; }
    bool finished() const override { return finished_; }
    bool allPassed() const override;

    const QList<Line>& lines() const override { return lines_; }
    QString verdict() const override;
    // The lines and the verdict, with `secrets` replaced and every address's query removed.
    QString report() const override;
    // Text the report must never carry (tokens seen during the run).
    void addSecret(const QString& secret);
    static QString scrub(QString text, const QStringList& secrets);

private:
    void runStep(int index);
    void finishStep(int index, const SelfTestOutcome& outcome);
    void finishRun();

    Scheduler& scheduler_;
    QList<SelfTestStep> steps_;
    QList<Line> lines_;
    QStringList secrets_;
    QObject* stepContext_ = nullptr;
    Scheduler::TimerId stepTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId wholeTimer_ = Scheduler::kNoTimer;
    Scheduler::Duration stepStarted_{0};
    int current_ = -1;
    bool chainBroken_ = false;
    bool running_ = false;
    bool finished_ = false;
};

}  // namespace kaleidra
