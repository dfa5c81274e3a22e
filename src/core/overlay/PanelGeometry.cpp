/*
 * Pure functions for the panel's geometry: the desktop origin, the start position, how much of the
 * header is on screen, resize clamping, per-frame easing, the physical-pixel input region and log
 * text. Window coordinates are desktop coordinates minus desktopOrigin, which these functions
 * recompute from the display list they are given.
 */
#include "core/overlay/PanelGeometry.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kaleidra::panelgeometry {

// For example, work areas at (-1920, 0) and (0, 40) give (-1920, 0); the minimum x and the minimum
// y may come from different displays.
QPointF desktopOrigin(const QList<DisplayInfo>& displays) {
    if (displays.isEmpty()) return {0, 0};
    double minX = displays.front().visibleOrigin().x();
    double minY = displays.front().visibleOrigin().y();
    for (const DisplayInfo& d : displays) {
        minX = std::min(minX, d.visibleOrigin().x());
        minY = std::min(minY, d.visibleOrigin().y());
    }
    return {minX, minY};
}

// With that desktop and the primary's work area at (0, 40), global is (10, 100) and local is
// (1930, 100). Without a primary, (0, 0) stands in for its work origin.
Placement initialPlacement(const QList<DisplayInfo>& displays, const std::optional<DisplayInfo>& primary) {
    const QPointF origin = desktopOrigin(displays);
    const QPointF visible = primary ? primary->visibleOrigin() : QPointF(0, 0);
    const QPointF global = visible + kOffset;
    return {global, global - origin};
}

Bounds checkBounds(QPointF target, double panelWidth, const QList<DisplayInfo>& displays) {
    Bounds bounds;
    bounds.header = QRectF(target, QSizeF(panelWidth, kHeaderHeight));
    bounds.headerGlobal = bounds.header.translated(desktopOrigin(displays));
    // The threshold is an area: a 420-wide panel needs 4200 square pixels of its 17640-pixel
    // header visible, summed over every display.
    bounds.threshold = panelWidth * kBoundsRows;
    for (const DisplayInfo& d : displays) {
        const QRectF visible = d.visibleRect();
        // Intersect by hand: QRectF::intersected treats negative sizes as normalised rectangles.
        const double left = std::max(visible.left(), bounds.headerGlobal.left());
        const double top = std::max(visible.top(), bounds.headerGlobal.top());
        const double right = std::min(visible.left() + visible.width(), bounds.headerGlobal.right());
        const double bottom = std::min(visible.top() + visible.height(), bounds.headerGlobal.bottom());
        if (right - left > 0 && bottom - top > 0) bounds.visibleArea += (right - left) * (bottom - top);
    }
    return bounds;
}

QSizeF resized(QSizeF size, QPointF target, double dx, double dy, QSizeF window) {
    double width = std::max(size.width() + dx, kMinWidth);
    double height = std::max(size.height() + dy, kMinHeight);
    // The edge clamps come after the minimum, so near an edge the result can fall below it. At x
    // 1700 in a 1920-wide window, the width becomes 220.
    if (target.x() + width > window.width()) width = window.width() - target.x();
    if (target.y() + height > window.height()) height = window.height() - target.y();
    width = std::min(width, kMaxWidth);
    height = std::min(height, kMaxHeight);
    return {width, height};
}

SmoothStep smoothStep(QPointF displayed, QPointF target) {
    // For example, from 0 towards 100 the steps are 30, 51, 65.7 and so on, until both axes are
    // within 0.5 of the target; then it lands exactly on it.
    const QPointF next = displayed + (target - displayed) * kSmoothing;
    const QPointF remaining = target - next;
    if (std::abs(remaining.x()) >= kSnap || std::abs(remaining.y()) >= kSnap) return {next, false};
    return {target, true};
}

std::vector<OverlayRect> regionRects(const std::optional<QRectF>& panelBox, bool bannerShown, double windowWidth,
                                     double r) {
    std::vector<OverlayRect> rects;
    if (panelBox) {
        const QRectF& b = *panelBox;
        rects.push_back({b.x() * r, b.y() * r, b.x() * r + b.width() * r, b.y() * r + b.height() * r});
    }
    if (bannerShown) {
        const double left = kBannerStrip.x(), top = kBannerStrip.y();
        // The strip's negative width makes it the window's width minus 40. A 1920-wide window at
        // ratio 1.5 gives (30, 75, 2850, 195).
        const double width = windowWidth + kBannerStrip.width(), height = kBannerStrip.height();
        rects.push_back({left * r, top * r, left * r + width * r, top * r + height * r});
    }
    return rects;
}

QString numberText(double v) {
    // Whole numbers below 1e15 get ".0" appended, so 60 becomes "60.0". Everything else takes the
    // shortest C-locale form, so 0.5 stays "0.5".
    if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15) return QString::number(qint64(v)) + QStringLiteral(".0");
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
}

namespace {
QString fixed(double v) { return QString::number(v, 'f', 1); }
}  // namespace

QString offsetText(QPointF p) { return QStringLiteral("Offset(%1, %2)").arg(fixed(p.x()), fixed(p.y())); }
QString sizeText(QSizeF s) { return QStringLiteral("Size(%1, %2)").arg(fixed(s.width()), fixed(s.height())); }
QString rectText(const QRectF& r) {
    return QStringLiteral("Rect.fromLTRB(%1, %2, %3, %4)")
        .arg(fixed(r.left()), fixed(r.top()), fixed(r.right()), fixed(r.bottom()));
}

}  // namespace kaleidra::panelgeometry
