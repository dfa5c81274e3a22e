/*
 * Runs timers against a clock that moves only when advance() is called. singleShot and periodic
 * record a timer under a fresh id, and cancel and isActive look timers up by that id. advance
 * fires due timers in due order, setting now_ to each firing time before the callback runs.
 */
#include "ManualScheduler.h"

#include <algorithm>

namespace kaleidra {

Scheduler::TimerId ManualScheduler::singleShot(Duration delay, QObject* context, std::function<void()> callback) {
    return add(delay, false, context, std::move(callback));
}

Scheduler::TimerId ManualScheduler::periodic(Duration interval, QObject* context, std::function<void()> callback) {
    return add(interval, true, context, std::move(callback));
}

Scheduler::TimerId ManualScheduler::add(Duration delay, bool repeat, QObject* context,
                                        std::function<void()> callback) {
    const TimerId id = nextId_++;
    Timer timer;
    // A negative delay is clamped so the timer is due now. The interval is at least 1, so a
    // periodic(0) timer moves forward instead of firing forever at one instant.
    timer.due = now_ + std::max(delay, Duration(0));
    timer.interval = std::max(delay, Duration(1));
    timer.repeat = repeat;
    timer.bound = context != nullptr;
    timer.context = context;
    timer.callback = std::move(callback);
    timers_.emplace(id, std::move(timer));
    return id;
}

void ManualScheduler::cancel(TimerId id) { timers_.erase(id); }

bool ManualScheduler::isActive(TimerId id) const { return timers_.count(id) != 0; }

Scheduler::Duration ManualScheduler::nextDueIn() const {
    Duration best(-1);
    for (const auto& [id, timer] : timers_) {
        const Duration in = timer.due - now_;
        if (best.count() < 0 || in < best) best = in;
    }
    return best;
}

void ManualScheduler::advance(Duration by) {
    const Duration target = now_ + by;
    for (;;) {
        // Earliest due timer; ties go to the lowest id (scheduled first).
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due > target) continue;
            if (next == timers_.end() || it->second.due < next->second.due) next = it;
        }
        if (next == timers_.end()) break;

        now_ = std::max(now_, next->second.due);
        const TimerId id = next->first;
        if (next->second.bound && next->second.context.isNull()) {
            timers_.erase(next);
            continue;
        }
        // The callback is copied before the erase, since it may cancel or add timers; the loop
        // then rescans rather than reuse an iterator. Example: periodic(10) added at 0 with
        // advance(25) fires at 10 and 20, then now_ becomes 25.
        std::function<void()> callback = next->second.callback;
        if (next->second.repeat) {
            next->second.due += next->second.interval;
        } else {
            timers_.erase(next);
        }
        callback();
        (void)id;
    }
    now_ = target;
}

}  // namespace kaleidra
