/*
 * Runs the sequences that put the window into overlay mode and take it out again, using the window
 * and passthrough objects handed in. No state is kept between calls, so each function checks its
 * own objects for null.
 */
#include "core/overlay/OverlaySequence.h"

#include "core/common/Logger.h"
#include "platform/overlay/OverlayWindow.h"

namespace kaleidra::overlaysequence {

std::optional<QString> enable(OverlayWindow* window, InputPassthrough* passthrough, After after) {
    if (!window || !passthrough) return QStringLiteral("the overlay window is not available");
    const auto init = window->init();
    if (after == After::SignIn) {
        if (init) return QString::fromStdString(*init);
        klog(QStringLiteral("Overlay HWND encontrado: ") + QString::number(window->windowHandle()));
        if (auto error = window->enableOverlay()) return QString::fromStdString(*error);
        window->makeFullScreenOnVirtualDesktop();
        klog(QStringLiteral("Overlay habilitado correctamente."));
        const bool registered = passthrough->registerDefaultHotkey();
        klog(QStringLiteral("Resultado registro hotkey: ") + (registered ? QStringLiteral("true") : QStringLiteral("false")) +
             QStringLiteral(" (hwnd=") + QString::number(window->windowHandle()) + QLatin1Char(')'));
        return std::nullopt;
    }
    std::optional<QString> failure;
    // On a team switch, enabling needs a successful init and a nonzero handle. A successful init
    // with a zero handle skips enabling and returns no error.
    if (!init && window->windowHandle() != 0) {
        if (auto error = window->enableOverlay()) {
            failure = QString::fromStdString(*error);
        } else {
            window->makeFullScreenOnVirtualDesktop();
            klog(QStringLiteral("[SwitchTeam] Overlay re-enabled"));
        }
    } else if (init) {
        failure = QString::fromStdString(*init);
    }
    // The hotkey is registered even when init or enabling failed, and its result is not checked on
    // this path.
    passthrough->registerDefaultHotkey();
    return failure;
}

void disable(OverlayWindow* window, InputPassthrough* passthrough) {
    if (window) {
        window->disableOverlay();
        window->makeFullScreenOnPrimaryOnly();
    }
    if (passthrough) passthrough->unregisterHotkey();
}

// Each object is optional: a null passthrough skips only the first call, and a null window skips
// the last three.
void takeInputEverywhere(OverlayWindow* window, InputPassthrough* passthrough) {
    if (passthrough) passthrough->setPassthrough();
    if (!window) return;
    window->setClickThrough();
    window->clearInteractiveRegion();
    window->makeFullScreenOnVirtualDesktop();
}

}  // namespace kaleidra::overlaysequence
