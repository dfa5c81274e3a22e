#pragma once

#include <QString>

#include <functional>

namespace kaleidra {

// What the chat page does for each hotkey action; the page binds these to its state.
struct KeybindTargets {
    std::function<void()> toggleMute;
    std::function<bool()> inScene;
    std::function<void()> leaveScene;
    // The owner test: no record of the current scene counts as owner.
    std::function<bool()> isSceneOwner;
    // The current scene's "locked" (false when it is not in the scene list).
    std::function<bool()> currentSceneLocked;
    std::function<void(bool lock)> setSceneLock;
    // Collapse or expand the panel, then update the region.
    std::function<void()> toggleCollapsed;
};

// Carries out one action id ("mute", "leave", "lock", "hide"); other ids are ignored.
// Returns whether anything was done.
bool dispatchKeybind(const QString& action, const KeybindTargets& targets);

}  // namespace kaleidra
