/*
 * Opens and closes the microphone gate from push-to-talk key events, only while the mode is
 * push-to-talk. A press cancels any pending tail timer and opens the gate; a release either closes
 * it at once or schedules the close through the Scheduler. `held_` and `open_` are kept separate
 * because the gate stays open through the tail after the key is up.
 */
#include "core/voice/PushToTalk.h"

namespace kaleidra {

PushToTalk::PushToTalk(Scheduler& scheduler, Gate gate, QObject* parent)
    : QObject(parent), scheduler_(scheduler), gate_(std::move(gate)) {}

void PushToTalk::setMode(VoiceMode mode) {
    if (mode == mode_) return;
    // Captured before reset(), because reset() clears `open_` without calling the gate, so close()
    // would no longer see the microphone as open.
    const bool wasOpen = open_;
    reset();
    mode_ = mode;
    if (wasOpen && gate_) gate_(false);
    emit changed();
}

void PushToTalk::pressed() {
    if (!active()) return;
    scheduler_.cancel(tailTimer_);
    tailTimer_ = Scheduler::kNoTimer;
    if (held_) return;
    held_ = true;
    if (!open_) {
        open_ = true;
        if (gate_) gate_(true);
    }
    emit changed();
}

void PushToTalk::released() {
    if (!active() || !held_) return;
    held_ = false;
    // A zero or negative tail closes at once, and close() emits changed itself.
    if (tail_.count() <= 0) {
        close();
        return;
    }
    // A press during this tail cancels the timer, so the close never runs.
    tailTimer_ = scheduler_.singleShot(tail_, this, [this] {
        tailTimer_ = Scheduler::kNoTimer;
        close();
    });
    emit changed();
}

void PushToTalk::close() {
    if (!open_) return;
    open_ = false;
    if (gate_) gate_(false);
    emit changed();
}

void PushToTalk::reset() {
    scheduler_.cancel(tailTimer_);
    tailTimer_ = Scheduler::kNoTimer;
    held_ = false;
    open_ = false;
}

}  // namespace kaleidra
