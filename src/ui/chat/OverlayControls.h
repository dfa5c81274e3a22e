#pragma once

#include <QList>
#include <QRectF>

namespace kaleidra {

// What the chat page asks of the overlay window and its input pass-through.
// Without one (a null pointer) the page lives in a normal window and these steps
// are skipped.
class OverlayControls {
public:
    virtual ~OverlayControls() = default;

    // First frame of the page: full desktop, then overlay mode.
    virtual void prepareOverlay() = 0;
    virtual void setPassthrough() = 0;
    virtual void setClickThrough() = 0;
    // Panel rectangles in the window's logical coordinates.
    virtual void setInteractiveRects(const QList<QRectF>& rects) = 0;
    virtual void clearInteractiveRegion() = 0;
    virtual void makeFullScreenOnVirtualDesktop() = 0;
    virtual void makeFullScreenOnPrimaryOnly() = 0;
    // Finds the window; false when it cannot be found.
    virtual bool init() = 0;
    virtual void enableOverlay() = 0;
    virtual void disableOverlay() = 0;
    virtual bool registerDefaultHotkey() = 0;
    virtual void unregisterHotkey() = 0;
};

}  // namespace kaleidra
