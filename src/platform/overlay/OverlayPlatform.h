#pragma once

#include "platform/overlay/GlobalHotkeys.h"
#include "platform/overlay/OverlayWindow.h"

#include <memory>
#include <string>

namespace kaleidra {

// The overlay's platform objects, made once by start-up. Destroyed in reverse
// order: hotkeys and the pass-through go before the window they act on.
struct OverlayPlatform {
    std::unique_ptr<OverlayWindow> window;
    std::unique_ptr<InputPassthrough> passthrough;
    std::unique_ptr<OverlayPermissions> permissions;
    std::unique_ptr<GlobalHotkeys> hotkeys;
    // "win32", "x11", or the name of a desktop without global placement and grabs.
    std::string kind;
};

}  // namespace kaleidra
