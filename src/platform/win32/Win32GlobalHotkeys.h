#pragma once

#include "platform/overlay/GlobalHotkeys.h"

#include <windows.h>

#include <map>

namespace kaleidra::win32 {

// RegisterHotKey on a message-only window of its own. WM_HOTKEY reports the press;
// Windows reports no release, so while a combination is held its key is polled
// (GetAsyncKeyState on a 20 ms window timer, only then) until it goes up.
// The window's messages arrive through the thread's ordinary message loop.
class Win32GlobalHotkeys final : public GlobalHotkeys {
public:
    static constexpr UINT kReleasePollMs = 20;

    Win32GlobalHotkeys();
    ~Win32GlobalHotkeys() override;
    Win32GlobalHotkeys(const Win32GlobalHotkeys&) = delete;
    Win32GlobalHotkeys& operator=(const Win32GlobalHotkeys&) = delete;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    HotkeyRegistration registerHotkey(const std::string& identifier, const HotkeyChord& chord) override;
    void unregisterAll() override;

    HWND messageWindow() const { return hwnd_; }
    // The virtual key a chord is registered with; 0 when the keyboard has none.
    static UINT virtualKeyOf(const HotkeyChord& chord);

private:
    struct Binding {
        std::string identifier;
        UINT vk = 0;
        bool held = false;
    };
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void onHotkey(int id);
    void onPoll(int id);
    void unregisterId(int id);

    HWND hwnd_ = nullptr;
    Handler handler_;
    std::map<int, Binding> bindings_;
    int nextId_ = 0x100;  // 1 is the overlay window's fixed hotkey
};

}  // namespace kaleidra::win32
