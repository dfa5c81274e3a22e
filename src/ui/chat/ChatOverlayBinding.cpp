/*
 * Ties an OverlayChatPage to the OverlayPlacement that positions the chat panel on the overlay
 * window. The constructor gives the placement hooks that read the page's panel box, window size,
 * scale and chat state, and that let it rebuild the page, show a toast and defer work to a later
 * event-loop pass. Header drags and the resize handle go to the placement; state signals ask for
 * region updates or a placement load; hotkeys go through dispatchKeybind with targets built from
 * the chat state and the network controller. Most public methods just delegate to the placement,
 * which the constructor creates before anything else uses it.
 */
#include "ui/chat/ChatOverlayBinding.h"

#include "core/chat/OverlayChatState.h"
#include "core/net/NetworkController.h"
#include "core/overlay/KeybindDispatch.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/PreferenceKeys.h"
#include "platform/overlay/OverlayWindow.h"
#include "ui/chat/ChatHeader.h"
#include "ui/chat/ChatInputRow.h"
#include "ui/chat/OverlayChatPage.h"
#include "ui/chat/ResizeHandle.h"
#include "ui/style/SnackBar.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

namespace kaleidra {

namespace {
// The screen size is the full geometry; origin and size come from the work area, which leaves out
// system panels such as the taskbar.
DisplayInfo displayOf(const QScreen* screen) {
    const QRect work = screen->availableGeometry();
    return {QSizeF(screen->geometry().size()), QPointF(work.topLeft()), QSizeF(work.size())};
}
}  // namespace

QList<DisplayInfo> ChatOverlayBinding::allDisplays() {
    QList<DisplayInfo> displays;
    for (const QScreen* screen : QGuiApplication::screens()) displays.append(displayOf(screen));
    return displays;
}

std::optional<DisplayInfo> ChatOverlayBinding::primaryDisplay() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen the result is nullopt, not a default display.
    return primary ? std::optional<DisplayInfo>(displayOf(primary)) : std::nullopt;
}

ChatOverlayBinding::ChatOverlayBinding(OverlayChatPage& page, Scheduler& scheduler, NetworkController& network,
                                       SettingsService* settings, ChatOverlay overlay)
    : QObject(&page), page_(page), scheduler_(scheduler), network_(network), overlay_(overlay) {
    OverlayChatState& state = page_.state();
    OverlayPlacement::Hooks hooks;
    // The box the page lays out next (its own layout may still be pending).
    hooks.panelBox = [this]() -> std::optional<QRectF> {
        QWidget* panel = page_.panel();
        // A missing or hidden panel gives no box.
        if (!panel || !panel->isVisible()) return std::nullopt;
        return QRectF(panelRect(page_.showsHeaderOnly()));
    };
    hooks.windowSize = [this] { return QSizeF(page_.window()->size()); };
    hooks.devicePixelRatio = [this] { return page_.devicePixelRatioF(); };
    hooks.regionSuspended = [&state] { return state.regionSuspended(); };
    // After holdFullWindow, announcements are always instant.
    hooks.instantAnnouncement = [this, &state] { return fullWindow_ || state.instantAnnouncement(); };
    hooks.bannerShown = [&state] { return state.announcementBanner(); };
    hooks.rebuild = [this] { page_.placePanel(); };
    hooks.showResetToast = [this] { toast_->showMessage(QStringLiteral("BRUH 💀")); };
    // A queued call on this object runs on a later event-loop pass and is dropped if the binding
    // is destroyed first.
    hooks.afterNextFrame = [this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    // The Screens pair holds the static functions, so the placement reads the live screen list on
    // each call.
    placement_ = std::make_unique<OverlayPlacement>(scheduler_, overlay_.window, overlay_.passthrough, settings,
                                                    OverlayPlacement::Screens{&allDisplays, &primaryDisplay},
                                                    std::move(hooks));

    // The toast and the resize handle are children of the panel, so they sit over it and are
    // deleted with it; the binding keeps raw pointers to them.
    toast_ = new SnackBar(scheduler_, page_.panel());
    resize_ = new ResizeHandle(page_.panel());
    connect(resize_, &ResizeHandle::resized, this, [this](qreal dx, qreal dy) { placement_->handleResize(dx, dy); });

    ChatHeader* header = page_.header();
    connect(header, &ChatHeader::dragStarted, this, [this] { placement_->dragStart(); });
    connect(header, &ChatHeader::dragMoved, this, [this](const QPoint& delta) { placement_->dragUpdate(delta); });
    connect(header, &ChatHeader::dragEnded, this, [this] { placement_->dragEnd(); });

    connect(&state, &OverlayChatState::regionUpdateRequested, this, &ChatOverlayBinding::scheduleRegionUpdate);
    connect(&state, &OverlayChatState::interactiveRegionClearRequested, this, [this] {
        // The overlay window is null in normal-window mode, where there is no region to clear.
        if (overlay_.window) overlay_.window->clearInteractiveRegion();
    });
    connect(&state, &OverlayChatState::placementRequested, this, [this] { placement_->loadPlacement(); });

    // Without a keybind service no hotkeys are subscribed, and onKeybindTriggered runs only when
    // called directly.
    if (overlay_.keybinds) {
        keybindSubscription_ = overlay_.keybinds->onTrigger().subscribe(
            this, [this](const QString& action) { onKeybindTriggered(action); });
        edgeSubscription_ = overlay_.keybinds->onKeyEdge().subscribe(this, [this](const KeybindService::KeyEdge& e) {
            // Only push-to-talk uses key edges: a press passes true and a release passes false.
            if (e.action == keybindactions::kPushToTalk) page_.state().pushToTalkEdge(e.edge == HotkeyEdge::Pressed);
        });
    }
    // Started only after every hook and connection is in place.
    placement_->start();
}

ChatOverlayBinding::~ChatOverlayBinding() = default;

QRect ChatOverlayBinding::panelRect(bool headerOnly) const {
    const QPointF at = placement_->displayedPosition();
    const QSizeF size = placement_->panelSize();
    // In the header-only case the width stays and the height becomes kHeaderHeight: a 360x500
    // panel becomes 360 wide and kHeaderHeight tall, rounded by toRect.
    return QRectF(at, QSizeF(size.width(), headerOnly ? panelgeometry::kHeaderHeight : size.height())).toRect();
}

void ChatOverlayBinding::prepareOverlay() { placement_->prepareOverlay(); }

void ChatOverlayBinding::scheduleRegionUpdate() { placement_->scheduleRegionUpdate(); }

void ChatOverlayBinding::focusChanged() { placement_->focusChanged(); }

bool ChatOverlayBinding::isSceneOwner() const {
    const auto& scene = page_.state().currentSceneId();
    // Looks for the current scene among the known scenes. The user owns it only when a user id is
    // known and equals the owner's id. With no current scene, or one not in the list, the result
    // is true.
    for (const SceneRecord& record : network_.scenes()) {
        if (scene && record.id == *scene) return network_.userId() && record.ownerId == *network_.userId();
    }
    return true;
}

void ChatOverlayBinding::onKeybindTriggered(const QString& action) {
    OverlayChatState& state = page_.state();
    // The targets are rebuilt on each trigger from the page's current state.
    KeybindTargets targets;
    targets.toggleMute = [&state] { state.toggleVoiceMute(); };
    targets.inScene = [&state] { return state.currentSceneId() && !state.currentSceneId()->isEmpty(); };
    targets.leaveScene = [&state] { state.leaveScene(); };
    targets.isSceneOwner = [this] { return isSceneOwner(); };
    targets.currentSceneLocked = [this] { return network_.isSceneLocked(); };
    // The result of the lock request is ignored.
    targets.setSceneLock = [this](bool lock) { network_.setSceneLock(lock, this, [](const RpcResult&) {}); };
    // The header's tap on the open tab: collapse or expand, then the region follows.
    targets.toggleCollapsed = [&state] { state.setActiveTab(state.activeTab()); };
    dispatchKeybind(action, targets);
}

void ChatOverlayBinding::holdFullWindow() {
    // fullWindow_ is never cleared here, so from now on instantAnnouncement reports true and the
    // interactive region stays cleared.
    fullWindow_ = true;
    if (overlay_.window) overlay_.window->clearInteractiveRegion();
}

}  // namespace kaleidra
