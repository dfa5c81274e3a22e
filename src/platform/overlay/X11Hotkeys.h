#pragma once

#include "platform/overlay/GlobalHotkeys.h"
#include "platform/overlay/OverlayWindow.h"
#include "platform/overlay/X11KeyGrabber.h"

#include <map>
#include <memory>
#include <string>

namespace kaleidra {

// Global hotkeys as checked root-window grabs (see X11KeyGrabber).
class X11GlobalHotkeys final : public GlobalHotkeys {
public:
    explicit X11GlobalHotkeys(std::shared_ptr<X11KeyGrabber> grabber);
    ~X11GlobalHotkeys() override;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    HotkeyRegistration registerHotkey(const std::string& identifier, const HotkeyChord& chord) override;
    void unregisterAll() override;

    // The X11 modifier mask of hotkeymod bits.
    static std::uint16_t modifierMask(unsigned modifiers);

private:
    std::shared_ptr<X11KeyGrabber> grabber_;
    Handler handler_;
    std::map<int, std::string> identifiers_;
    int nextId_ = 0x100;  // 1 is the overlay's fixed Ctrl+Shift+O
};

// Ctrl+Shift+O grabbed on the root window while the overlay is on; no action of its own.
class X11InputPassthrough final : public InputPassthrough {
public:
    static constexpr int kHotkeyId = 1;

    X11InputPassthrough(OverlayWindow& overlay, std::shared_ptr<X11KeyGrabber> grabber);
    ~X11InputPassthrough() override { unregisterHotkey(); }

    void setPassthrough() override;
    bool registerDefaultHotkey() override;
    void unregisterHotkey() override;

private:
    OverlayWindow& overlay_;
    std::shared_ptr<X11KeyGrabber> grabber_;
    bool registered_ = false;
};

}  // namespace kaleidra
