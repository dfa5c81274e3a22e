#pragma once

#include "core/common/Scheduler.h"

class QObject;

namespace kaleidra {

class KeybindService;
class OverlayPermissions;
class OverlayWindow;

// The overlay's start-up steps, each guarded so that a failure is logged and
// start-up goes on.
namespace overlaystartup {

inline constexpr Scheduler::Duration kWatchdogInterval{4000};

// Re-asserts the overlay every 4 s for the life of `context`.
Scheduler::TimerId startWatchdog(Scheduler& scheduler, OverlayWindow& window, QObject* context);
// Logs what the support check found; the player is not told.
void checkSupport(OverlayPermissions& permissions);
// Registers the stored hotkeys; a binding that cannot be registered is logged.
void initializeKeybinds(KeybindService& keybinds);

}  // namespace overlaystartup
}  // namespace kaleidra
