/*
 * Holds the overlay window's fixed hotkey registration and remembers the window it was made on, so
 * unregistering uses that handle even if the overlay's handle changes later.
 */
#include "Win32InputPassthrough.h"

namespace kaleidra::win32 {

void Win32InputPassthrough::setPassthrough() {
    if (overlay_.isEnabled()) overlay_.setClickThrough();
}

bool Win32InputPassthrough::registerDefaultHotkey() {
    HWND hwnd = reinterpret_cast<HWND>(overlay_.windowHandle());
    if (!overlay_.isEnabled() || !hwnd) return false;
    // A second call succeeds only if the overlay still has the same window.
    if (registered_) return registeredWindow_ == hwnd;
    if (!::RegisterHotKey(hwnd, kHotkeyId, MOD_CONTROL | MOD_SHIFT, 0x4F)) {
        lastError_ = ::GetLastError();
        return false;
    }
    lastError_ = 0;
    registered_ = true;
    registeredWindow_ = hwnd;
    return true;
}

void Win32InputPassthrough::unregisterHotkey() {
    if (!registered_) return;
    ::UnregisterHotKey(registeredWindow_, kHotkeyId);
    registered_ = false;
    registeredWindow_ = nullptr;
}

}  // namespace kaleidra::win32
