#include "X11OverlayWindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace kaleidra {

namespace {
constexpr Qt::WindowFlags kOverlayFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

// Puts this program's open popups (menus, tooltips) back above the overlay after it
// was raised: without a window manager nothing keeps an override-redirect popup over
// a window raised after it, and the overlay raises itself whenever the focus moves
// and on every watchdog tick.
void raisePopups(xcb_connection_t* connection, const QWidget* overlay) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        if (top == overlay || !top->isVisible() || (type != Qt::Popup && type != Qt::ToolTip)) continue;
        if (QWindow* native = top->windowHandle()) {
            xcb_configure_window(connection, xcb_window_t(native->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
    }
}

// The image Qt paints the window into, when it is one we can address: at scale 1 its
// pixels are the window's (other scales go through a second, short-lived image).
QImage* windowImage(QWidget* w) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() != 1.0) return nullptr;
    }
    QBackingStore* store = w->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->size() != w->size() || image->depth() != 32) return nullptr;
    return image;
}

// Paints `region` of the window again, its opaque children too (an update of the window
// alone leaves what they cover as it is in the image).
void repaint(QWidget* w, const QRegion& region) {
    if (region.isEmpty()) return;
    w->update(region);
    for (QWidget* child : w->findChildren<QWidget*>()) {
        if (child->isWindow() || !child->isVisible()) continue;
        const QRegion local = region.translated(-child->mapTo(w, QPoint())) & child->rect();
        if (!local.isEmpty()) child->update(local);
    }
}

QRect virtualDesktop() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry() : QRect();
}
}  // namespace

X11OverlayWindow::X11OverlayWindow(QWidget* host, xcb_connection_t* connection, QObject* parent)
    : QObject(parent), host_(host), connection_(connection) {
    followScreens();
}

X11OverlayWindow::~X11OverlayWindow() = default;

QWidget* X11OverlayWindow::window() const { return host_ ? host_->window() : nullptr; }

OverlayWindow::Error X11OverlayWindow::init() {
    if (handle_) return std::nullopt;
    QWidget* w = window();
    if (!w) return std::string("No se encontró la ventana principal del runner Lumen (HWND = 0).");
    w->winId();  // makes the native window when there is none yet
    if (!w->windowHandle() || !w->windowHandle()->winId()) {
        return std::string("No se encontró la ventana principal del runner Lumen (HWND = 0).");
    }
    handle_ = w->windowHandle()->winId();
    if (!saved_) {
        // Read once per process, like the saved window styles.
        saved_ = true;
        savedFlags_ = w->windowFlags();
        savedState_ = w->windowState();
        savedGeometry_ = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
    }
    watchNativeWindow();
    return std::nullopt;
}

void X11OverlayWindow::watchNativeWindow() {
    QWidget* w = window();
    if (!w) return;
    w->removeEventFilter(this);
    w->installEventFilter(this);
    if (QWindow* native = w->windowHandle()) {
        native->removeEventFilter(this);
        native->installEventFilter(this);
    }
}

OverlayWindow::Error X11OverlayWindow::enableOverlay() {
    if (!handle_) return std::string("OverlayWindow no inicializada.");
    if (enabled_) return std::nullopt;
    QWidget* w = window();
    if (!w) return std::string("OverlayWindow no inicializada.");
    enabled_ = true;
    w->setWindowFlags(kOverlayFlags);
    w->setWindowState(Qt::WindowNoState);
    w->show();
    // A new native window may have been made: shapes go on it once it is mapped.
    handle_ = w->windowHandle()->winId();
    watchNativeWindow();
    shapeDirty_ = true;
    w->raise();
    raisePopups(connection_, w);
    xcb_flush(connection_);
    return std::nullopt;
}

void X11OverlayWindow::disableOverlay() {
    if (!handle_ || !enabled_) return;
    QWidget* w = window();
    enabled_ = false;
    clearInteractiveRegion();
    if (!w) return;
    w->setWindowFlags(savedFlags_);
    w->setGeometry(savedGeometry_);
    if (savedState_ & Qt::WindowMaximized) {
        w->showMaximized();
    } else {
        w->showNormal();
    }
    handle_ = w->windowHandle()->winId();
    watchNativeWindow();
}

void X11OverlayWindow::setClickThrough() {
    if (!handle_ || !enabled_) return;
    QWidget* w = window();
    if (!w) return;
    if (QWindow* native = w->windowHandle(); native && native->flags().testFlag(Qt::WindowTransparentForInput)) {
        native->setFlag(Qt::WindowTransparentForInput, false);
        shapeDirty_ = true;  // the toggle resets the input shape
        applyShapes();
    }
    w->raise();
    raisePopups(connection_, w);
    xcb_flush(connection_);
}

void X11OverlayWindow::setInteractiveRects(const std::vector<OverlayRect>& rects) {
    if (!handle_ || !enabled_) return;
    if (rects.empty()) {
        clearInteractiveRegion();
        return;
    }
    if (shaped_ && rects == rects_ && !shapeDirty_) {
        releaseHiddenPages();  // what was painted since outside the panel
        return;
    }
    shaped_ = true;
    rects_ = rects;
    shapeDirty_ = true;
    applyShapes();
}

void X11OverlayWindow::clearInteractiveRegion() {
    if (!handle_) return;
    if (!shaped_ && !shapeDirty_) return;
    shaped_ = false;
    rects_.clear();
    shapeDirty_ = true;
    applyShapes();
}

void X11OverlayWindow::applyShapes() {
    QWidget* w = window();
    if (!shapeDirty_ || !w || !w->windowHandle() || !w->windowHandle()->isExposed()) return;
    const xcb_window_t wid = xcb_window_t(w->windowHandle()->winId());
    shapeDirty_ = false;
    ++shapeUpdates_;
    if (!shaped_) {
        // Removing both shapes: the whole window draws and takes input.
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, wid, 0, 0, XCB_NONE);
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, wid, 0, 0, XCB_NONE);
        xcb_flush(connection_);
        // Pages given back read as transparent: what comes into view is painted again.
        const QRegion whole(w->rect());
        if (!shown_.isNull()) repaint(w, whole - shown_);
        shown_ = whole;
        return;
    }
    std::vector<xcb_rectangle_t> boxes;
    boxes.reserve(rects_.size());
    for (const OverlayRect& r : rects_) {
        const long left = std::lround(r.left), top = std::lround(r.top);
        const long right = std::lround(r.right), bottom = std::lround(r.bottom);
        if (right <= left || bottom <= top) continue;
        boxes.push_back({int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)});
    }
    for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, wid, 0, 0,
                             uint32_t(boxes.size()), boxes.data());
    }
    xcb_flush(connection_);
    QRegion shape;
    for (const xcb_rectangle_t& b : boxes) shape += QRect(b.x, b.y, b.width, b.height);
    if (!shown_.isNull()) repaint(w, shape - shown_);
    shown_ = shape;
    releaseHiddenPages();
}

void X11OverlayWindow::releaseHiddenPages() {
    QWidget* w = window();
    if (!shaped_ || shapeDirty_ || !w || !hidden_.pending()) return;
    QImage* image = windowImage(w);
    if (!image) return;
    // constBits: bits() would copy an image that happens to be shared.
    auto* pixels = const_cast<uchar*>(image->constBits());
    HiddenPixelPages::Image layout;
    layout.address = reinterpret_cast<std::uintptr_t>(pixels);
    layout.bytesPerLine = std::size_t(image->bytesPerLine());
    layout.width = image->width();
    layout.height = image->height();
    layout.pageSize = std::size_t(sysconf(_SC_PAGESIZE));
    for (const HiddenPixelPages::Range& r : hidden_.take(layout, shown_)) {
        // Shared with the X server: remove the pages themselves (dropping them would only
        // unmap them here). A private image's pages are freed by dropping them.
        if (!privateImage_ && madvise(pixels + r.begin, r.end - r.begin, MADV_REMOVE) == 0) continue;
        if (!privateImage_ && errno != EINVAL) return;
        privateImage_ = true;
        madvise(pixels + r.begin, r.end - r.begin, MADV_DONTNEED);
    }
}

void X11OverlayWindow::makeFullScreenOnVirtualDesktop() {
    if (!handle_ || !enabled_) return;
    QWidget* w = window();
    const QRect desktop = virtualDesktop();
    if (w && desktop.isValid() && w->geometry() != desktop) w->setGeometry(desktop);
}

void X11OverlayWindow::makeFullScreenOnPrimaryOnly() {
    if (!handle_) return;
    QWidget* w = window();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (w && primary && w->geometry() != primary->geometry()) w->setGeometry(primary->geometry());
}

void X11OverlayWindow::stabilize() {
    if (!handle_ || !enabled_) return;
    QWidget* w = window();
    if (!w) return;
    // One one-way request: a window mapped since then may have gone above ours.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, xcb_window_t(w->windowHandle()->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    raisePopups(connection_, w);
    xcb_flush(connection_);
    makeFullScreenOnVirtualDesktop();
}

void X11OverlayWindow::followScreens() {
    auto refit = [this] { makeFullScreenOnVirtualDesktop(); };
    auto watch = [this, refit](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, refit);
        connect(screen, &QScreen::virtualGeometryChanged, this, refit);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, refit](QScreen* screen) {
        watch(screen);
        refit();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, refit);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, refit);
}

bool X11OverlayWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WinIdChange:
        // The native window was made again: it has no shapes and a new id.
        if (QWidget* w = window(); w && watched == w && w->windowHandle()) {
            handle_ = w->windowHandle()->winId();
            watchNativeWindow();
            shapeDirty_ = shapeDirty_ || shaped_;
        }
        break;
    case QEvent::Paint:
        if (QWidget* w = window(); enabled_ && watched == w) {
            // Opaque children are left out of the window's own region: take its bounds.
            hidden_.painted(static_cast<QPaintEvent*>(event)->region().boundingRect());
        }
        break;
    case QEvent::Expose:
        // Shapes set before the window is mapped are reset by the mapping.
        if (shapeDirty_) applyShapes();
        break;
    case QEvent::MouseButtonPress:
        // Override-redirect windows get no focus from the window manager: take it on a click.
        if (enabled_ && qobject_cast<QWindow*>(watched)) {
            if (QWidget* w = window(); w && !w->isActiveWindow()) w->activateWindow();
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kaleidra
