#pragma once

// System-wide key combinations. Plain C++ (no Qt), so the Win32 layer implements
// it directly.

#include <cstdint>
#include <functional>
#include <string>

namespace kaleidra {

namespace hotkeymod {
inline constexpr unsigned kControl = 1;
inline constexpr unsigned kShift = 2;
inline constexpr unsigned kAlt = 4;
inline constexpr unsigned kMeta = 8;
}  // namespace hotkeymod

// One combination in the native terms of each platform.
struct HotkeyChord {
    unsigned modifiers = 0;        // hotkeymod bits
    std::uint32_t x11Keysym = 0;
    std::uint32_t windowsVk = 0;   // 0: derive from `character`
    char32_t character = 0;        // the character the key types, 0 for keys that type none
    bool operator==(const HotkeyChord&) const = default;
};

enum class HotkeyEdge { Pressed, Released };

struct HotkeyRegistration {
    enum class Status {
        Registered,
        Conflict,     // another program holds the combination
        InvalidKey,   // the key does not exist on this keyboard
        Unsupported,  // no global hotkeys on this desktop
        Failed,
    };
    Status status = Status::Failed;
    std::string detail;  // for the log
    bool ok() const { return status == Status::Registered; }
};

// Reports both edges of a registered combination: actions fire on the press,
// push-to-talk ends on the release. A held key reports one press, not repeats.
class GlobalHotkeys {
public:
    using Handler = std::function<void(const std::string& identifier, HotkeyEdge edge)>;

    virtual ~GlobalHotkeys() = default;

    // Runs on the UI thread for every edge of every registered combination.
    virtual void setHandler(Handler handler) = 0;
    // Registering an identifier again replaces its earlier combination.
    virtual HotkeyRegistration registerHotkey(const std::string& identifier, const HotkeyChord& chord) = 0;
    virtual void unregisterAll() = 0;
    // False where this desktop delivers no global shortcuts at all (the settings say so once).
    virtual bool available() const { return true; }
};

}  // namespace kaleidra
