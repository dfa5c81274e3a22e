#pragma once

#include "platform/overlay/OverlayWindow.h"

#include <windows.h>

namespace kaleidra::win32 {

// The host's top-level window as the overlay: WS_POPUP, layered, topmost, over the
// virtual desktop, with a window region made of the panel's rectangles (the region
// clips drawing and mouse input alike, so everything else reaches the game).
class Win32OverlayWindow final : public OverlayWindow {
public:
    // The host's window class, looked up first.
    static constexpr const wchar_t* kHostClass = L"LUMEN_RUNNER_WIN32_WINDOW";

    Error init() override;
    Error enableOverlay() override;
    void disableOverlay() override;
    void setClickThrough() override;
    void setInteractiveRects(const std::vector<OverlayRect>& rects) override;
    void clearInteractiveRegion() override;
    void makeFullScreenOnVirtualDesktop() override;
    void makeFullScreenOnPrimaryOnly() override;
    void stabilize() override;
    std::int64_t windowHandle() const override { return reinterpret_cast<std::int64_t>(hwnd_); }
    bool isEnabled() const override { return enabled_; }

    LONG_PTR savedStyle() const { return savedStyle_; }
    LONG_PTR savedExStyle() const { return savedExStyle_; }

    // This process's host window by class; else its first visible top-level window.
    static HWND findMainWindowOfCurrentProcess();

private:
    HWND hwnd_ = nullptr;
    LONG_PTR savedExStyle_ = 0;
    LONG_PTR savedStyle_ = 0;
    bool enabled_ = false;
};

}  // namespace kaleidra::win32
