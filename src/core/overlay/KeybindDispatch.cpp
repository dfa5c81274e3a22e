/*
 * Maps one hotkey action id onto the chat page's callbacks and logs every attempt; a missing
 * callback or a failed scene or owner test makes the action do nothing and return false.
 */
#include "core/overlay/KeybindDispatch.h"

#include "core/common/Logger.h"

namespace kaleidra {

bool dispatchKeybind(const QString& action, const KeybindTargets& t) {
    klog(QStringLiteral("[Overlay] Keybind triggered: ") + action);
    if (action == QLatin1String("mute")) {
        if (!t.toggleMute) return false;
        t.toggleMute();
        return true;
    }
    if (action == QLatin1String("leave")) {
        if (!t.inScene || !t.inScene() || !t.leaveScene) return false;
        t.leaveScene();
        return true;
    }
    if (action == QLatin1String("lock")) {
        if (!t.inScene || !t.inScene() || !t.isSceneOwner || !t.isSceneOwner() || !t.setSceneLock) return false;
        // A missing currentSceneLocked counts as unlocked, so the action then asks to lock.
        t.setSceneLock(!(t.currentSceneLocked && t.currentSceneLocked()));
        return true;
    }
    if (action == QLatin1String("hide")) {
        if (!t.toggleCollapsed) return false;
        t.toggleCollapsed();
        return true;
    }
    return false;
}

}  // namespace kaleidra
