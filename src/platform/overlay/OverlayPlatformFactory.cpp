/*
 * Builds the OverlayPlatform for the running Qt platform. Under xcb with a live X connection it
 * makes the X11 window, pass-through and permissions, sharing one X11KeyGrabber between the
 * pass-through and the hotkeys. It uses the portal for hotkeys instead when the session is Wayland
 * and the portal answers. On any other platform the window parts are the plain do-nothing ones,
 * and the hotkeys are the portal's or the unsupported kind.
 */
#include "platform/PlatformFactory.h"

#include "platform/overlay/OverlayPlatform.h"
#include "platform/overlay/PlainOverlayWindow.h"
#include "platform/overlay/PortalGlobalHotkeys.h"
#include "platform/overlay/X11Hotkeys.h"
#include "platform/overlay/X11KeyGrabber.h"
#include "platform/overlay/X11OverlayPermissions.h"
#include "platform/overlay/X11OverlayWindow.h"

#include <QGuiApplication>

namespace kaleidra::platform {

namespace {

// X11 key grabs see no keys under a Wayland desktop (XWayland only hands keys to
// its own focused windows): there the portal is the one route.
bool waylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

std::unique_ptr<OverlayPlatform> createOverlayPlatform(QWidget* hostWindow) {
    auto overlay = std::make_unique<OverlayPlatform>();
    const QString name = QGuiApplication::platformName();
    // With no application object there is no native interface, and the X11 branch is skipped.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under "offscreen" the X11 interface exists with null handles: test both.
    if (name == QLatin1String("xcb") && x11 && x11->display() && x11->connection()) {
        // The same grabber goes to the pass-through and to X11GlobalHotkeys, so Ctrl+Shift+O and
        // the user's combinations share one set of grabs.
        auto grabber = std::make_shared<X11KeyGrabber>(x11->display(), x11->connection());
        auto window = std::make_unique<X11OverlayWindow>(hostWindow, x11->connection());
        // The pass-through keeps a reference to the window. Moving the unique_ptr afterwards does
        // not move the object, and the pass-through member is destroyed before the window member.
        overlay->passthrough = std::make_unique<X11InputPassthrough>(*window, grabber);
        overlay->window = std::move(window);
        overlay->permissions = std::make_unique<X11OverlayPermissions>(x11->connection());
        // available() blocks start-up for up to its timeout while it asks the portal for its
        // version.
        if (waylandSession() && PortalGlobalHotkeys::available(QDBusConnection::sessionBus())) {
            overlay->hotkeys = std::make_unique<PortalGlobalHotkeys>(QDBusConnection::sessionBus());
        } else {
            overlay->hotkeys = std::make_unique<X11GlobalHotkeys>(grabber);
        }
        overlay->kind = "x11";
        return overlay;
    }
    overlay->window = std::make_unique<PlainOverlayWindow>();
    overlay->passthrough = std::make_unique<PlainInputPassthrough>();
    overlay->permissions = std::make_unique<PlainOverlayPermissions>(name.toStdString());
    overlay->hotkeys = PortalGlobalHotkeys::createOrNone(QDBusConnection::sessionBus());
    // `kind` is the Qt platform name here, for example "wayland" or "offscreen".
    overlay->kind = name.toStdString();
    return overlay;
}

}  // namespace kaleidra::platform
