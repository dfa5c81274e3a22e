/*
 * Applies a theme palette to a root widget and animates theme changes. It blends from the colours
 * currently on screen to the new theme over kTransition, redrawing on each kFrame tick of a
 * periodic Scheduler timer, and emits applied once the final colours are set.
 */
#include "WindowLook.h"

#include "core/theme/ThemeService.h"

namespace kaleidra {

WindowLook::WindowLook(ThemeService& themes, Scheduler& scheduler, QWidget* root)
    : QObject(root), themes_(themes), scheduler_(scheduler), root_(root) {
    target_ = ThemeColors::of(themes_.currentTheme());
    from_ = target_;
    // The first look is applied without a blend and already emits applied.
    show(target_, true);
    subscription_ = themes_.listen(this, [this] { onThemeChanged(); });
}

WindowLook::~WindowLook() { scheduler_.cancel(frameTimer_); }

void WindowLook::onThemeChanged() {
    const ThemeColors next = ThemeColors::of(themes_.currentTheme());
    // An unchanged theme is skipped only when no blend is running.
    if (next == target_ && !inTransition()) return;
    // Starting from shown_ rather than from_ lets a change in mid-blend continue from the colours
    // on screen without a jump.
    from_ = shown_;
    target_ = next;
    startedAt_ = scheduler_.now();
    // A running timer is reused. Only the start time is reset.
    if (frameTimer_ == Scheduler::kNoTimer) {
        frameTimer_ = scheduler_.periodic(kFrame, this, [this] { step(); });
    }
}

void WindowLook::step() {
    const auto elapsed = scheduler_.now() - startedAt_;
    if (elapsed >= kTransition) {
        scheduler_.cancel(frameTimer_);
        frameTimer_ = Scheduler::kNoTimer;
        show(target_, true);
        return;
    }
    // For example, 50 ms into the 200 ms blend gives t 0.25.
    const qreal t = qreal(elapsed.count()) / qreal(kTransition.count());
    show(ThemeColors::blend(from_, target_, t), false);
}

void WindowLook::show(const ThemeColors& colors, bool final) {
    shown_ = colors;
    // root_ is a QPointer, so after the root is destroyed only shown_ is updated and no signal is
    // emitted.
    if (!root_) return;
    root_->setPalette(colors.palette());
    if (final) emit applied();
}

}  // namespace kaleidra
