#pragma once

#include "platform/overlay/GlobalHotkeys.h"
#include "platform/overlay/OverlayWindow.h"

#include <string>

namespace kaleidra {

// Desktops without global window placement or key grabs (Wayland, and anything
// that is not X11 or Windows): the window stays a normal window with the panel in
// it, and every overlay step is accepted and does nothing.
class PlainOverlayWindow final : public OverlayWindow {
public:
    Error init() override {
        found_ = true;
        return std::nullopt;
    }
    Error enableOverlay() override {
        if (!found_) return std::string("OverlayWindow no inicializada.");
        enabled_ = true;
        return std::nullopt;
    }
    void disableOverlay() override { enabled_ = false; }
    void setClickThrough() override {}
    void setInteractiveRects(const std::vector<OverlayRect>&) override {}
    void clearInteractiveRegion() override {}
    void makeFullScreenOnVirtualDesktop() override {}
    void makeFullScreenOnPrimaryOnly() override {}
    void stabilize() override {}
    std::int64_t windowHandle() const override { return found_ ? 1 : 0; }
    bool isEnabled() const override { return enabled_; }

private:
    bool found_ = false;
    bool enabled_ = false;
};

class PlainInputPassthrough final : public InputPassthrough {
public:
    void setPassthrough() override {}
    bool registerDefaultHotkey() override { return false; }
    void unregisterHotkey() override {}
};

// Says once, through the start-up support check, what the player gets here.
class PlainOverlayPermissions final : public OverlayPermissions {
public:
    explicit PlainOverlayPermissions(std::string desktop) : desktop_(std::move(desktop)) {}
    std::optional<std::string> checkSupport() override {
        return "Este escritorio (" + desktop_ +
               ") no permite ventanas superpuestas ni atajos globales: el chat se muestra en una ventana normal "
               "y los atajos de teclado no funcionan fuera de ella.";
    }

private:
    std::string desktop_;
};

class NoGlobalHotkeys final : public GlobalHotkeys {
public:
    void setHandler(Handler) override {}
    HotkeyRegistration registerHotkey(const std::string&, const HotkeyChord&) override {
        return {HotkeyRegistration::Status::Unsupported, "sin atajos globales en este escritorio"};
    }
    void unregisterAll() override {}
    bool available() const override { return false; }
};

}  // namespace kaleidra
