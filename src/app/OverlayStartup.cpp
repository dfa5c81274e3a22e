/*
 * Runs the overlay's start-up steps. Each step catches or checks for its own failure and logs it,
 * so start-up continues.
 */
#include "OverlayStartup.h"

#include "ErrorFrame.h"
#include "core/common/Logger.h"
#include "core/overlay/KeybindService.h"
#include "platform/overlay/OverlayWindow.h"

#include <exception>

namespace kaleidra::overlaystartup {

Scheduler::TimerId startWatchdog(Scheduler& scheduler, OverlayWindow& window, QObject* context) {
    // The timer stops with context, but the window is captured by reference, so it must outlive
    // context.
    return scheduler.periodic(kWatchdogInterval, context, [&window] {
        try {
            // Exceptions are caught on every tick, so one failing stabilize() does not stop later
            // ticks.
            window.stabilize();
        } catch (const std::exception& e) {
            klog(QStringLiteral("Error en watchdog stabilize: ") + QString::fromUtf8(e.what()));
        }
    });
}

void checkSupport(OverlayPermissions& permissions) {
    try {
        // A returned warning is only logged.
        if (const auto warning = permissions.checkSupport()) {
            klog(QStringLiteral("Advertencia overlay: ") + QString::fromStdString(*warning));
        }
    } catch (const std::exception& e) {
        klog(QStringLiteral("Error al comprobar soporte overlay: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n') +
             ErrorFrame::currentStackTrace());
    }
}

void initializeKeybinds(KeybindService& keybinds) {
    // initialize() returns an error text on failure; it is logged and nothing else is done.
    if (const auto error = keybinds.initialize()) {
        klog(QStringLiteral("[KeybindService] Error registering hotkeys: ") + *error);
    }
}

}  // namespace overlaystartup
