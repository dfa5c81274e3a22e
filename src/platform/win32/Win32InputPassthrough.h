#pragma once

#include "platform/overlay/OverlayWindow.h"

#include <windows.h>

namespace kaleidra::win32 {

// Ctrl+Shift+O registered on the overlay window (id 1). The application attaches no
// action to it: while registered the combination no longer reaches other programs.
class Win32InputPassthrough final : public InputPassthrough {
public:
    static constexpr int kHotkeyId = 1;

    explicit Win32InputPassthrough(OverlayWindow& overlay) : overlay_(overlay) {}
    ~Win32InputPassthrough() override { unregisterHotkey(); }

    void setPassthrough() override;
    bool registerDefaultHotkey() override;
    void unregisterHotkey() override;

    bool isRegistered() const { return registered_; }
    // Why the last registration failed (GetLastError), 0 after a success.
    DWORD lastError() const { return lastError_; }

private:
    OverlayWindow& overlay_;
    bool registered_ = false;
    HWND registeredWindow_ = nullptr;
    DWORD lastError_ = 0;
};

}  // namespace kaleidra::win32
