#pragma once

#include "core/common/Scheduler.h"
#include "core/overlay/PanelGeometry.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kaleidra {

class InputPassthrough;
class OverlayWindow;
class SettingsService;

// Where the chat panel is and what of the overlay takes input: the start position,
// the first-frame switch into overlay mode, the 500 ms sync, the window region,
// dragging with per-frame easing, resizing, saving the position and bringing the
// panel back when its header has left every monitor. The page supplies the views
// through `Hooks`; everything here runs on the injected scheduler.
class OverlayPlacement final : public QObject {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kSyncInterval{500};
    static constexpr Scheduler::Duration kFrame{16};

    struct Screens {
        std::function<QList<DisplayInfo>()> all;
        std::function<std::optional<DisplayInfo>()> primary;
    };
    struct Hooks {
        // The panel's laid-out box in window coordinates; none before layout.
        std::function<std::optional<QRectF>()> panelBox;
        std::function<QSizeF()> windowSize;  // logical
        std::function<double()> devicePixelRatio;
        // Region conditions held by the chat state.
        std::function<bool()> regionSuspended;
        std::function<bool()> instantAnnouncement;
        std::function<bool()> bannerShown;
        // Re-lays out the panel at displayedPosition() with panelSize().
        std::function<void()> rebuild;
        // Shows the "BRUH 💀" toast.
        std::function<void()> showResetToast;
        // Runs `call` after the next frame has been laid out.
        std::function<void(std::function<void()> call)> afterNextFrame;
    };

    OverlayPlacement(Scheduler& scheduler, OverlayWindow* overlay, InputPassthrough* passthrough,
                     SettingsService* settings, Screens screens, Hooks hooks, QObject* parent = nullptr);
    ~OverlayPlacement() override;

    QPointF targetPosition() const { return target_; }
    QPointF displayedPosition() const { return displayed_; }
    QSizeF panelSize() const { return size_; }
    bool dragging() const { return dragging_; }
    bool smoothing() const { return ticker_ != Scheduler::kNoTimer; }

    // Starts the 500 ms sync.
    void start();
    // The start position: the stored one when its header is still on a monitor,
    // else the primary work area's top-left + (10, 60); then saved.
    void loadPlacement();
    // First frame: virtual desktop, then overlay mode, then a region update.
    void prepareOverlay();
    void syncViewportAndView();
    void scheduleRegionUpdate();
    void updateInteractiveRegion();
    // The input's focus changed.
    void focusChanged();

    void dragStart();
    void dragUpdate(QPointF delta);
    void dragEnd();
    void onSmoothMoveTick();
    void handleResize(double dx, double dy);

    void savePosition();
    // True when the header was found hidden (and the panel reset).
    bool checkOverlayBounds();
    void showBruhAlertAndReset();

private:
    QList<DisplayInfo> displays() const;
    void moveTo(QPointF position);
    void rebuild();

    Scheduler& scheduler_;
    OverlayWindow* overlay_;
    InputPassthrough* passthrough_;
    SettingsService* settings_;
    Screens screens_;
    Hooks hooks_;

    QPointF target_ = panelgeometry::kStartPosition;
    QPointF displayed_ = panelgeometry::kStartPosition;
    QSizeF size_ = panelgeometry::kStartSize;
    bool dragging_ = false;
    Scheduler::TimerId ticker_ = Scheduler::kNoTimer;
    Scheduler::TimerId sync_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
