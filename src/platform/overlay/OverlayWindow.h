#pragma once

// The overlay window's platform interface. Plain C++ (no Qt), so the Win32 layer
// implements it directly and is tested on its own under Wine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaleidra {

// Four edges in physical pixels, relative to the window's top-left corner.
struct OverlayRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const OverlayRect&) const = default;
};

// Turns the main window into the overlay: frameless, above every window, over the
// whole virtual desktop, taking input (and drawing) only inside its region.
// Failures come back as text (UTF-8); nothing throws.
class OverlayWindow {
public:
    using Error = std::optional<std::string>;

    virtual ~OverlayWindow() = default;

    // Finds the window and keeps its normal-window state (once per process). Idempotent.
    virtual Error init() = 0;
    // Overlay mode; an error before a successful init. A second call changes nothing.
    virtual Error enableOverlay() = 0;
    // Back to the saved normal window, no region, not above others.
    virtual void disableOverlay() = 0;
    // Input is taken (inside the region) and the window is above others.
    virtual void setClickThrough() = 0;
    // The region becomes the union of `rects`; an empty list removes the region.
    virtual void setInteractiveRects(const std::vector<OverlayRect>& rects) = 0;
    // No region: the whole window draws and takes input.
    virtual void clearInteractiveRegion() = 0;
    virtual void makeFullScreenOnVirtualDesktop() = 0;
    virtual void makeFullScreenOnPrimaryOnly() = 0;
    // Re-asserts "above all" and the virtual-desktop placement.
    virtual void stabilize() = 0;

    // The native window (HWND, X11 window id), 0 until init found it.
    virtual std::int64_t windowHandle() const = 0;
    virtual bool isEnabled() const = 0;
};

// Input inside the region, and the fixed Ctrl+Shift+O reservation.
class InputPassthrough {
public:
    virtual ~InputPassthrough() = default;

    // In overlay mode: the window takes input inside its region again.
    virtual void setPassthrough() = 0;
    // Reserves Ctrl+Shift+O for the overlay. False before overlay mode, or when
    // another program holds the combination.
    virtual bool registerDefaultHotkey() = 0;
    virtual void unregisterHotkey() = 0;
};

// A start-up probe that the desktop can show the overlay.
class OverlayPermissions {
public:
    virtual ~OverlayPermissions() = default;

    // Nothing when supported; else a Spanish warning (UTF-8) for the log.
    virtual std::optional<std::string> checkSupport() = 0;
};

}  // namespace kaleidra
