#pragma once

#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/overlay/OverlayPlacement.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

namespace kaleidra {

class InputPassthrough;
class KeybindService;
class NetworkController;
class OverlayChatPage;
class OverlayWindow;
class ResizeHandle;
class SettingsService;
class SnackBar;

// The chat panel on the overlay window: where it stands (start, drag, resize,
// bounds reset), the window region that follows it, keyboard focus with input
// pass-through, and the hotkey actions. The page only asks it for the panel's
// rectangle and tells it when the region may have changed.
class ChatOverlayBinding final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        Scheduler& scheduler;
        NetworkController& network;
        OverlayWindow* window = nullptr;          // null: a normal window, nothing to place
        InputPassthrough* passthrough = nullptr;
        SettingsService* settings = nullptr;
        KeybindService* keybinds = nullptr;       // null: no hotkey actions
    };

    ChatOverlayBinding(OverlayChatPage& page, Deps deps);
    ~ChatOverlayBinding() override;

    OverlayPlacement& placement() { return *placement_; }
    ResizeHandle* resizeHandle() const { return resize_; }

    // The panel's box: at the displayed position, the header alone when `headerOnly`.
    QRect panelRect(bool headerOnly) const;
    // After the first frame: overlay mode, then the region.
    void prepareOverlay();
    void scheduleRegionUpdate();
    // The composer's focus changed.
    void focusChanged();
    void onKeybindTriggered(const QString& action);

    // Screens as the placement reads them (work areas in desktop coordinates).
    static QList<DisplayInfo> allDisplays();
    static std::optional<DisplayInfo> primaryDisplay();

private:
    bool isSceneOwner() const;

    OverlayChatPage& page_;
    Deps deps_;
    std::unique_ptr<OverlayPlacement> placement_;
    ResizeHandle* resize_ = nullptr;
    SnackBar* toast_ = nullptr;
    Subscription keybindSubscription_;
};

}  // namespace kaleidra
