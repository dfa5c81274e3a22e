#pragma once

#include "Scheduler.h"

#include <map>

namespace kaleidra {

// Test scheduler with a manual clock: nothing fires until advance() moves time.
// Timers due at the same instant fire in the order they were scheduled.
class ManualScheduler final : public Scheduler {
public:
    TimerId singleShot(Duration delay, QObject* context, std::function<void()> callback) override;
    TimerId periodic(Duration interval, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;
    Duration now() const override { return now_; }

    // Moves the clock forward by `by`, firing every timer that falls due on the way,
    // including timers scheduled by callbacks within the window.
    void advance(Duration by);
    // Fires timers due now (delay 0) without moving the clock.
    void runDue() { advance(Duration(0)); }
    int pendingCount() const { return static_cast<int>(timers_.size()); }
    // Time until the next timer is due, or -1 ms when none is pending.
    Duration nextDueIn() const;

private:
    struct Timer {
        Duration due;
        Duration interval;
        bool repeat = false;
        bool bound = false;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    TimerId add(Duration delay, bool repeat, QObject* context, std::function<void()> callback);

    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    Duration now_{0};
};

}  // namespace kaleidra
