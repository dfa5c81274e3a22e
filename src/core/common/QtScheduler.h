/*
 * Declares a Scheduler that is also a QObject, so its timeout lambdas and destroyed-signal
 * connections end with it. Ids map to QTimers, and now() reads a QElapsedTimer.
 */
#pragma once

#include "Scheduler.h"

#include <QElapsedTimer>
#include <QHash>

class QTimer;

namespace kaleidra {

// Production scheduler: one QTimer per timer, on the calling thread's event loop.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    TimerId singleShot(Duration delay, QObject* context, std::function<void()> callback) override;
    TimerId periodic(Duration interval, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;
    Duration now() const override;

private:
    TimerId start(Duration interval, bool repeat, QObject* context, std::function<void()> callback);

    // Holds only pending timers; isActive() is membership in this hash.
    QHash<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
    QElapsedTimer clock_;
};

}  // namespace kaleidra
