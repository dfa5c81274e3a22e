/*
 * Shows one toast at a time and hides it after kShownFor through a Scheduler timer.
 */
#include "core/chat/ChatToasts.h"

namespace kaleidra {

ChatToasts::ChatToasts(Scheduler& scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler) {}

// Cancelling here keeps a pending hide callback from running on a destroyed object.
ChatToasts::~ChatToasts() {
    scheduler_.cancel(timer_);
}

void ChatToasts::showToast(const QString& text, quint32 color) {
    // The old timer is cancelled first, so it cannot hide the new toast before its own time is up.
    scheduler_.cancel(timer_);
    shown_ = true;
    text_ = text;
    color_ = color;
    timer_ = scheduler_.singleShot(kShownFor, this, [this] {
        timer_ = Scheduler::kNoTimer;
        shown_ = false;
        emit changed();
    });
    emit changed();
}

}  // namespace kaleidra
