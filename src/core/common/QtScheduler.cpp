/*
 * Runs Scheduler timers on Qt. start() makes one parentless QTimer per id, keeps it in timers_,
 * and connects its timeout to a lambda. That lambda cancels the timer if its bound context has
 * died, and otherwise runs the callback. A single-shot timer leaves timers_ before its callback
 * runs.
 */
#include "QtScheduler.h"

#include <QTimer>

namespace kaleidra {

// The clock starts here, so now() counts milliseconds since this scheduler was made.
QtScheduler::QtScheduler(QObject* parent) : QObject(parent) { clock_.start(); }

QtScheduler::~QtScheduler() {
    // The timers have no Qt parent, so whatever is still pending is deleted here.
    for (QTimer* timer : std::as_const(timers_)) delete timer;
}

Scheduler::TimerId QtScheduler::singleShot(Duration delay, QObject* context, std::function<void()> callback) {
    return start(delay, false, context, std::move(callback));
}

Scheduler::TimerId QtScheduler::periodic(Duration interval, QObject* context, std::function<void()> callback) {
    return start(interval, true, context, std::move(callback));
}

Scheduler::TimerId QtScheduler::start(Duration interval, bool repeat, QObject* context,
                                      std::function<void()> callback) {
    // Ids start at 1 and only grow, so kNoTimer (0) is never handed out.
    const TimerId id = nextId_++;
    auto* timer = new QTimer();
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    timers_.insert(id, timer);

    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    connect(timer, &QTimer::timeout, this, [this, id, repeat, guard, bound, callback = std::move(callback)] {
        if (bound && guard.isNull()) {
            cancel(id);
            return;
        }
        if (!repeat) {
            // Forget the timer before the callback so it may schedule or cancel freely.
            if (QTimer* t = timers_.take(id)) t->deleteLater();
        }
        callback();
    });
    if (context) {
        connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    }
    timer->start();
    return id;
}

void QtScheduler::cancel(TimerId id) {
    if (QTimer* timer = timers_.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

bool QtScheduler::isActive(TimerId id) const { return timers_.contains(id); }

Scheduler::Duration QtScheduler::now() const { return Duration(clock_.elapsed()); }

}  // namespace kaleidra
