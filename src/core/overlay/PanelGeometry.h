#pragma once

#include "platform/overlay/OverlayWindow.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace kaleidra {

// One monitor as the screen facility reports it: the full size and, when known,
// the work area (without the taskbar) in desktop coordinates.
struct DisplayInfo {
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;

    QPointF visibleOrigin() const { return visiblePosition.value_or(QPointF(0, 0)); }
    QRectF visibleRect() const { return QRectF(visibleOrigin(), visibleSize.value_or(size)); }
};

// The chat panel's geometry rules, without widgets or time. Positions are logical
// pixels of the overlay window, whose origin is the virtual desktop's top-left.
namespace panelgeometry {

inline constexpr double kHeaderHeight = 42;
inline constexpr QPointF kOffset{10, 60};
inline constexpr QPointF kStartPosition{10, 60};
inline constexpr QSizeF kStartSize{420, 460};
inline constexpr double kMinWidth = 372;
inline constexpr double kMinHeight = 400;
inline constexpr double kMaxWidth = 1920;
inline constexpr double kMaxHeight = 1400;
inline constexpr double kSmoothing = 0.3;
inline constexpr double kSnap = 0.5;
inline constexpr double kBoundsRows = 10;  // threshold: a full-width strip this many pixels high
inline constexpr QRectF kBannerStrip{20, 50, -40, 80};  // width relative to the window's

// The smallest work-area x and y over all displays; (0, 0) without displays.
QPointF desktopOrigin(const QList<DisplayInfo>& displays);

struct Placement {
    QPointF global;  // desktop coordinates
    QPointF local;   // window coordinates
};
// The primary work area's top-left + (10, 60).
Placement initialPlacement(const QList<DisplayInfo>& displays, const std::optional<DisplayInfo>& primary);

struct Bounds {
    QRectF header;        // window coordinates
    QRectF headerGlobal;  // desktop coordinates
    double visibleArea = 0;
    double threshold = 0;
    bool hidden() const { return visibleArea < threshold; }
};
// How much of the header lies on the displays' work areas.
Bounds checkBounds(QPointF target, double panelWidth, const QList<DisplayInfo>& displays);

// The new panel size for a resize step, clamped in this order: minimum, the
// window's right and bottom edges, maximum.
QSizeF resized(QSizeF size, QPointF target, double dx, double dy, QSizeF window);

struct SmoothStep {
    QPointF displayed;
    bool arrived = false;  // snapped onto the target
};
// One frame of easing towards the target.
SmoothStep smoothStep(QPointF displayed, QPointF target);

// The window region in physical pixels: the laid-out panel box, plus the banner
// strip while a banner announcement is up.
std::vector<OverlayRect> regionRects(const std::optional<QRectF>& panelBox, bool bannerShown, double windowWidth,
                                     double devicePixelRatio);

// Log forms: "Offset(10.0, 60.0)", "Size(420.0, 460.0)", "Rect.fromLTRB(...)", and
// numbers with at least one decimal ("60.0", "0.5").
QString offsetText(QPointF p);
QString sizeText(QSizeF s);
QString rectText(const QRectF& r);
QString numberText(double v);

}  // namespace panelgeometry
}  // namespace kaleidra
