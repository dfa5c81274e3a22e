#pragma once

#include "platform/overlay/HiddenPixelPages.h"
#include "platform/overlay/OverlayWindow.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

typedef struct xcb_connection_t xcb_connection_t;

namespace kaleidra {

// The main window as the overlay under X11: frameless, override-redirect (no
// taskbar entry, no window manager frame that would swallow clicks), stacked above,
// over the virtual desktop. The region is set as both the bounding shape (drawing)
// and the input shape (clicks), like a Win32 window region.
//
// Nothing is sent to the X server when a call changes nothing, so the periodic
// sync costs no X11 traffic beyond one one-way raise.
//
// The window image's pages that lie wholly outside the shape are given back after they
// were painted (see HiddenPixelPages); what the shape uncovers later is painted again.
class X11OverlayWindow final : public QObject, public OverlayWindow {
    Q_OBJECT
public:
    X11OverlayWindow(QWidget* host, xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11OverlayWindow() override;

    Error init() override;
    Error enableOverlay() override;
    void disableOverlay() override;
    void setClickThrough() override;
    void setInteractiveRects(const std::vector<OverlayRect>& rects) override;
    void clearInteractiveRegion() override;
    void makeFullScreenOnVirtualDesktop() override;
    void makeFullScreenOnPrimaryOnly() override;
    void stabilize() override;
    std::int64_t windowHandle() const override { return std::int64_t(handle_); }
    bool isEnabled() const override { return enabled_; }

    // How many times shapes went to the X server (tests: no traffic when unchanged).
    int shapeUpdates() const { return shapeUpdates_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window() const;
    void watchNativeWindow();
    void applyShapes();
    void followScreens();
    void releaseHiddenPages();

    QPointer<QWidget> host_;
    xcb_connection_t* connection_;
    quintptr handle_ = 0;
    bool enabled_ = false;
    Qt::WindowFlags savedFlags_;
    QRect savedGeometry_;
    Qt::WindowStates savedState_;
    bool saved_ = false;

    // What the region should be: none (whole window) or these rectangles.
    bool shaped_ = false;
    std::vector<OverlayRect> rects_;
    // The server's copy differs (new native window, or not applied yet).
    bool shapeDirty_ = false;
    int shapeUpdates_ = 0;
    // What the server shows (image pixels); the whole window when not shaped.
    QRegion shown_;
    HiddenPixelPages hidden_;
    bool privateImage_ = false;  // the image is not shared memory: drop, not remove
};

}  // namespace kaleidra
