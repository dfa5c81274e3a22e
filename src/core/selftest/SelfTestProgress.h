#pragma once

#include "core/common/Scheduler.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

enum class SelfTestState { Waiting, Running, Passed, Failed, Skipped };

// One step's line as shown to the player.
struct SelfTestLine {
    QString title;
    SelfTestState state = SelfTestState::Waiting;
    QString detail;
    Scheduler::Duration took{0};
    bool operator==(const SelfTestLine&) const = default;
};

// What a connection check shows while it runs and after: the check itself in the
// window that runs it, or its mirror in another window. `progress` follows every
// change; `done` the end of a run.
class SelfTestProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts a run (again); nothing while one is running.
    virtual void start() = 0;
    virtual bool running() const = 0;
    virtual bool finished() const = 0;
    virtual bool allPassed() const = 0;
    virtual const QList<SelfTestLine>& lines() const = 0;
    // Plain Spanish: all well, or the first failed step by name with what to do.
    virtual QString verdict() const = 0;
    // For bug reports: the lines and the verdict, no token, no address query.
    virtual QString report() const = 0;

    // "✔ Servidor accesible (120 ms)", "… Servidor accesible", "✘ Servidor accesible: detalle".
    static QString lineText(const SelfTestLine& line);
    QStringList lineTexts() const;

signals:
    void progress();
    void done();
};

// The check's state as one JSON text, for the window that shows it, and back.
QString encodeSelfTest(const SelfTestProgress& test);
struct SelfTestSnapshot {
    QList<SelfTestLine> lines;
    bool running = false;
    bool finished = false;
    bool allPassed = false;
    QString verdict;
    QString report;
};
// None when the text is not such a state.
std::optional<SelfTestSnapshot> decodeSelfTest(const QString& text);

}  // namespace kaleidra
