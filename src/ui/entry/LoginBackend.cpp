/*
 * Default widget side of the login backend: no changelog dialog is shown and its callback runs at
 * once, and the window calls are plain Qt calls on the top-level window. Each window call first
 * returns without doing anything when given null or a widget that is not a window.
 */
#include "LoginBackend.h"

#include <QWidget>

namespace kaleidra {

void LoginBackend::showChangelogDialog(QWidget*, std::function<void()> closed) {
    // Calling back at once lets the flow go on as though a dialog had been shown and closed.
    if (closed) closed();
}

void LoginBackend::leaveFullScreenAndAlwaysOnTop(QWidget* window) {
    if (!window || !window->isWindow()) return;
    if (window->windowState() & Qt::WindowFullScreen) {
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    }
    if (window->windowFlags() & Qt::WindowStaysOnTopHint) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        if (visible) window->show();  // changing flags hides a window
    }
}

void LoginBackend::minimizeWindow(QWidget* window) {
    if (window && window->isWindow() && window->isVisible()) window->showMinimized();
}

void LoginBackend::restoreWindow(QWidget* window) {
    if (!window || !window->isWindow()) return;
    // Only the minimised bit is cleared, so a maximised window comes back maximised; show, raise
    // and activate then bring it to the front.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace kaleidra
