/*
 * Test doubles for the overlay window, its input passthrough, the platform support check and
 * global hotkeys. FakeOverlayWindow records every call by name and follows simple state rules:
 * nothing works before init gives a handle, and regions only change while enabled.
 * FakeInputPassthrough writes into the same window's call list, so a test sees the order across
 * both. FakeGlobalHotkeys stores registrations by identifier and lets a test fire them.
 */
#pragma once

#include "platform/overlay/GlobalHotkeys.h"
#include "platform/overlay/OverlayWindow.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kaleidra {

// Records every call, in order, by name ("init", "enableOverlay", "setInteractiveRects", ...).
class FakeOverlayWindow final : public OverlayWindow {
public:
    std::vector<std::string> calls;
    std::vector<OverlayRect> rects;  // the current region; empty = none
    // Set false to make init fail when no handle has been preset.
    bool found = true;               // init finds a window
    bool enabled = false;
    // Nonzero once init succeeds (42 unless a test presets another value).
    std::int64_t handle = 0;
    // Counts only region changes that took effect.
    int regionUpdates = 0;

    Error init() override {
        calls.push_back("init");
        // Fails only when no handle was preset and found is false; with found true, init sets
        // handle to 42 and enableOverlay can then succeed.
        if (!handle && !found) return std::string("No se encontró la ventana principal del runner Lumen (HWND = 0).");
        if (!handle) handle = 42;
        return std::nullopt;
    }
    Error enableOverlay() override {
        calls.push_back("enableOverlay");
        if (!handle) return std::string("OverlayWindow no inicializada.");
        enabled = true;
        return std::nullopt;
    }
    void disableOverlay() override {
        calls.push_back("disableOverlay");
        // Disabling an uninitialised or already disabled overlay is recorded but changes nothing.
        if (handle && enabled) {
            rects.clear();
            enabled = false;
        }
    }
    void setClickThrough() override { calls.push_back("setClickThrough"); }
    void setInteractiveRects(const std::vector<OverlayRect>& r) override {
        calls.push_back("setInteractiveRects");
        // Calls before init or while disabled are recorded but neither counted nor stored.
        if (!handle || !enabled) return;
        ++regionUpdates;
        rects = r;
    }
    void clearInteractiveRegion() override {
        calls.push_back("clearInteractiveRegion");
        rects.clear();
    }
    void makeFullScreenOnVirtualDesktop() override { calls.push_back("makeFullScreenOnVirtualDesktop"); }
    void makeFullScreenOnPrimaryOnly() override { calls.push_back("makeFullScreenOnPrimaryOnly"); }
    void stabilize() override { calls.push_back("stabilize"); }
    std::int64_t windowHandle() const override { return handle; }
    bool isEnabled() const override { return enabled; }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }
};

class FakeInputPassthrough final : public InputPassthrough {
public:
    explicit FakeInputPassthrough(FakeOverlayWindow& overlay) : overlay_(overlay) {}
    bool registered = false;
    bool taken = false;  // another program holds Ctrl+Shift+O
    void setPassthrough() override {
        overlay_.calls.push_back("setPassthrough");
        // Forwarding only while enabled adds a setClickThrough entry right after setPassthrough in
        // the call list.
        if (overlay_.enabled) overlay_.setClickThrough();
    }
    bool registerDefaultHotkey() override {
        overlay_.calls.push_back("registerDefaultHotkey");
        // Succeeds only on an initialised, enabled overlay whose hotkey the test has not marked as
        // taken.
        registered = overlay_.enabled && overlay_.handle && !taken;
        return registered;
    }
    void unregisterHotkey() override {
        overlay_.calls.push_back("unregisterHotkey");
        registered = false;
    }

private:
    FakeOverlayWindow& overlay_;
};

class FakeOverlayPermissions final : public OverlayPermissions {
public:
    std::optional<std::string> warning;
    std::optional<std::string> checkSupport() override { return warning; }
};

// Registrations by identifier; press() and release() play a key as the desktop would.
class FakeGlobalHotkeys final : public GlobalHotkeys {
public:
    std::map<std::string, HotkeyChord> registered;
    std::vector<HotkeyChord> taken;  // held by another program: a conflict
    int unregisterAllCalls = 0;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    HotkeyRegistration registerHotkey(const std::string& identifier, const HotkeyChord& chord) override {
        for (const HotkeyChord& t : taken) {
            // A conflict is decided by chord alone, whatever the identifier.
            if (t == chord) return {HotkeyRegistration::Status::Conflict, "taken"};
        }
        // Registering the same identifier again replaces its chord.
        registered[identifier] = chord;
        return {HotkeyRegistration::Status::Registered, {}};
    }
    void unregisterAll() override {
        ++unregisterAllCalls;
        registered.clear();
    }
    bool press(const std::string& identifier) { return fire(identifier, HotkeyEdge::Pressed); }
    bool release(const std::string& identifier) { return fire(identifier, HotkeyEdge::Released); }

private:
    bool fire(const std::string& identifier, HotkeyEdge edge) {
        // A key for an unregistered identifier, or with no handler set, is reported as not
        // delivered.
        if (!registered.count(identifier) || !handler_) return false;
        handler_(identifier, edge);
        return true;
    }
    Handler handler_;
};

}  // namespace kaleidra
