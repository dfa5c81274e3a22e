/*
 * Keeps the overlay panel's position and size, moves it smoothly while dragged, and keeps the
 * window's clickable region matched to what is drawn. target_ is where the panel should be and is
 * what gets stored; displayed_ is where it is drawn and is moved toward target_ by a per-frame
 * ticker. A periodic sync keeps the window stable and refreshes the region unless the hooks report
 * it suspended or an instant announcement is showing. After each stored position the header is
 * checked against the monitors, and a header that is no longer reachable resets the panel to the
 * start placement.
 */
#include "core/overlay/OverlayPlacement.h"

#include "core/common/Logger.h"
#include "core/settings/SettingsService.h"
#include "platform/overlay/OverlayWindow.h"

#include <cmath>

namespace kaleidra {

using namespace panelgeometry;

OverlayPlacement::OverlayPlacement(Scheduler& scheduler, OverlayWindow* overlay, InputPassthrough* passthrough,
                                   SettingsService* settings, Screens screens, Hooks hooks, QObject* parent)
    : QObject(parent),
      scheduler_(scheduler),
      overlay_(overlay),
      passthrough_(passthrough),
      settings_(settings),
      screens_(std::move(screens)),
      hooks_(std::move(hooks)) {}

OverlayPlacement::~OverlayPlacement() {
    // Both timers are cancelled so neither callback runs on a destroyed object.
    scheduler_.cancel(ticker_);
    scheduler_.cancel(sync_);
}

QList<DisplayInfo> OverlayPlacement::displays() const { return screens_.all ? screens_.all() : QList<DisplayInfo>{}; }

void OverlayPlacement::rebuild() {
    if (hooks_.rebuild) hooks_.rebuild();
}

void OverlayPlacement::start() {
    // Calling start again does not add a second sync timer.
    if (sync_ == Scheduler::kNoTimer) sync_ = scheduler_.periodic(kSyncInterval, this, [this] { syncViewportAndView(); });
}

// With no monitors reported, the stored position is ignored and the start placement is used.
void OverlayPlacement::loadPlacement() {
    const QList<DisplayInfo> all = displays();
    const Placement start = initialPlacement(all, screens_.primary ? screens_.primary() : std::nullopt);
    QPointF local = start.local;
    // A stored position counts only while its header is still reachable on some monitor.
    if (const auto stored = settings_ ? settings_->getOverlayPosition() : std::nullopt;
        stored && !all.isEmpty() && !checkBounds(*stored, size_.width(), all).hidden()) {
        local = *stored;
    }
    moveTo(local);
    klog(QStringLiteral("[Overlay] Initialized at primary monitor position (Global): Offset(") +
         numberText(start.global.x()) + QStringLiteral(", ") + numberText(start.global.y()) + QStringLiteral(") -> Local: ") +
         offsetText(local));
    rebuild();
    savePosition();
}

void OverlayPlacement::moveTo(QPointF position) {
    // Setting both points places the panel at once, without the smoothing ticker.
    target_ = position;
    displayed_ = position;
}

void OverlayPlacement::prepareOverlay() {
    // A zero window handle means there is no native window yet, so only the region update is
    // queued.
    if (overlay_ && overlay_->windowHandle() != 0) {
        // Before overlay mode the first call does nothing; the next sync tick sizes the window.
        overlay_->makeFullScreenOnVirtualDesktop();
        overlay_->enableOverlay();
    }
    scheduleRegionUpdate();
}

void OverlayPlacement::syncViewportAndView() {
    if (overlay_) overlay_->stabilize();
    const bool suspended = hooks_.regionSuspended && hooks_.regionSuspended();
    const bool instant = hooks_.instantAnnouncement && hooks_.instantAnnouncement();
    // While the region is suspended or an instant announcement is up, the sync leaves the
    // interactive region as it is.
    if (!suspended && !instant) updateInteractiveRegion();
}

void OverlayPlacement::scheduleRegionUpdate() {
    if ((hooks_.regionSuspended && hooks_.regionSuspended()) ||
        (hooks_.instantAnnouncement && hooks_.instantAnnouncement())) {
        return;
    }
    // Waiting for the next frame makes the region match the panel as drawn; the QPointer skips the
    // update if this object is gone by then.
    if (hooks_.afterNextFrame) {
        QPointer<OverlayPlacement> self(this);
        hooks_.afterNextFrame([self] {
            if (self) self->updateInteractiveRegion();
        });
    } else {
        updateInteractiveRegion();
    }
}

void OverlayPlacement::updateInteractiveRegion() {
    if (!overlay_) return;
    // Without hooks the ratio is 1.0 and the width 0.
    const double ratio = hooks_.devicePixelRatio ? hooks_.devicePixelRatio() : 1.0;
    const double width = hooks_.windowSize ? hooks_.windowSize().width() : 0.0;
    overlay_->setInteractiveRects(regionRects(hooks_.panelBox ? hooks_.panelBox() : std::nullopt,
                                              hooks_.bannerShown && hooks_.bannerShown(), width, ratio));
}

void OverlayPlacement::focusChanged() {
    if (passthrough_) passthrough_->setPassthrough();
    scheduleRegionUpdate();
}

void OverlayPlacement::dragStart() {
    dragging_ = true;
    // The ticker is started only when none is running, so repeated drag starts share one timer.
    if (ticker_ == Scheduler::kNoTimer) ticker_ = scheduler_.periodic(kFrame, this, [this] { onSmoothMoveTick(); });
}

// Only the target moves here; the ticker carries the drawn position toward it.
void OverlayPlacement::dragUpdate(QPointF delta) { target_ += delta; }

void OverlayPlacement::dragEnd() {
    dragging_ = false;
    savePosition();
    scheduleRegionUpdate();
}

void OverlayPlacement::onSmoothMoveTick() {
    auto stop = [this] {
        scheduler_.cancel(ticker_);
        ticker_ = Scheduler::kNoTimer;
    };
    // The ticker keeps running during a drag even when the panel is at rest, and stops once a drag
    // has ended and the panel has arrived.
    if (!dragging_ && displayed_ == target_) return stop();
    const SmoothStep step = smoothStep(displayed_, target_);
    displayed_ = step.displayed;
    rebuild();
    updateInteractiveRegion();
    if (step.arrived && !dragging_) stop();
}

void OverlayPlacement::handleResize(double dx, double dy) {
    const QSizeF window = hooks_.windowSize ? hooks_.windowSize() : QSizeF();
    // The new size is computed from the current target position and the window size, so the panel
    // is resized where it will rest, not where it is drawn.
    const QSizeF next = resized(size_, target_, dx, dy, window);
    klog(QStringLiteral("[Overlay] Resize: ") + sizeText(size_) + QStringLiteral(" -> (") + numberText(next.width()) +
         QStringLiteral(", ") + numberText(next.height()) + QStringLiteral(") | Pos: ") + offsetText(target_) +
         QStringLiteral(" | Screen: ") + numberText(window.width()) + QLatin1Char('x') + numberText(window.height()));
    size_ = next;
    rebuild();
    scheduleRegionUpdate();
}

void OverlayPlacement::savePosition() {
    if (settings_) settings_->setOverlayPosition(target_.x(), target_.y());
    checkOverlayBounds();
}

// Returns true only when the header was hidden and the panel was reset; with no monitors it checks
// nothing.
bool OverlayPlacement::checkOverlayBounds() {
    const QList<DisplayInfo> all = displays();
    if (all.isEmpty()) return false;
    const Bounds b = checkBounds(target_, size_.width(), all);
    klog(QStringLiteral("[Overlay] Checking Bounds (Global): Header ") + rectText(b.headerGlobal));
    klog(QStringLiteral("[Overlay] Header: ") + rectText(b.header));
    klog(QStringLiteral("[Overlay] Total visible area: ") + numberText(b.visibleArea) + QStringLiteral(" px²"));
    if (!b.hidden()) return false;
    klog(QStringLiteral("[Overlay] Header stuck/hidden (Area: ") + numberText(b.visibleArea) + QStringLiteral(" < ") +
         numberText(b.threshold) + QStringLiteral(") - Resetting..."));
    showBruhAlertAndReset();
    return true;
}

void OverlayPlacement::showBruhAlertAndReset() {
    if (hooks_.showResetToast) hooks_.showResetToast();
    const Placement start = initialPlacement(displays(), screens_.primary ? screens_.primary() : std::nullopt);
    moveTo(start.local);
    // The position is written directly rather than through savePosition, which would check the
    // bounds again and could reset repeatedly if the start placement itself failed the check.
    if (settings_) settings_->setOverlayPosition(target_.x(), target_.y());
    rebuild();
    scheduleRegionUpdate();
}

}  // namespace kaleidra
