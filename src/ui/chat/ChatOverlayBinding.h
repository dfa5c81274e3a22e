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

// What a chat page is given of the overlay; all null: a normal window.
struct ChatOverlay {
    OverlayWindow* window = nullptr;
    InputPassthrough* passthrough = nullptr;
    KeybindService* keybinds = nullptr;  // null: no hotkey actions
};

// The chat panel on the overlay window: where it stands (start, drag, resize,
// bounds reset), the window region that follows it, keyboard focus with input
// pass-through, and the hotkey actions. The page only asks it for the panel's
// rectangle and tells it when the region may have changed.
class ChatOverlayBinding final : public QObject {
    Q_OBJECT
public:
    ChatOverlayBinding(OverlayChatPage& page, Scheduler& scheduler, NetworkController& network,
                       SettingsService* settings, ChatOverlay overlay);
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
    // A full-window view (the expelled dialog) must be seen and clicked everywhere:
    // no region from now on.
    void holdFullWindow();
    const ChatOverlay& overlay() const { return overlay_; }

    // Screens as the placement reads them (work areas in desktop coordinates).
    static QList<DisplayInfo> allDisplays();
    static std::optional<DisplayInfo> primaryDisplay();

private:
    bool isSceneOwner() const;

    OverlayChatPage& page_;
    Scheduler& scheduler_;
    NetworkController& network_;
    ChatOverlay overlay_;
    bool fullWindow_ = false;
    std::unique_ptr<OverlayPlacement> placement_;
    ResizeHandle* resize_ = nullptr;
    SnackBar* toast_ = nullptr;
    Subscription keybindSubscription_;
    Subscription edgeSubscription_;
};

}  // namespace kaleidra
