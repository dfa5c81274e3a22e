#include "NavigatorChatHost.h"

#include "Navigator.h"
#include "core/common/Logger.h"
#include "ui/chat/OverlayControls.h"
#include "ui/entry/BanScreen.h"

#include <QCoreApplication>

namespace kaleidra {

NavigatorChatHost::NavigatorChatHost(Navigator* navigator, Scheduler& scheduler, OverlayControls* overlay)
    : navigator_(navigator), scheduler_(scheduler), overlay_(overlay) {}

void NavigatorChatHost::switchTeam() {
    if (overlay_) {
        overlay_->disableOverlay();
        overlay_->makeFullScreenOnPrimaryOnly();
        overlay_->unregisterHotkey();
    }
    showLoginPage(true);
}

void NavigatorChatHost::showBanned(const BannedEvent& event) {
    if (overlay_) {
        overlay_->setPassthrough();
        overlay_->setClickThrough();
        overlay_->clearInteractiveRegion();
        overlay_->makeFullScreenOnVirtualDesktop();
    }
    if (!navigator_) return;
    BanScreen::Params params;
    params.globalBan = event.banType == QStringLiteral("banned_global");
    params.notInGame = false;
    params.message = event.message;
    params.discordCode = event.discordCode;
    params.back = [this] { showLoginPage(false); };
    navigator_->replaceAll(new BanScreen(scheduler_, std::move(params), EntryAddresses::fromBuild()));
}

void NavigatorChatHost::quitApplication() { QCoreApplication::quit(); }

void NavigatorChatHost::showLoginPage(bool afterTeamSwitch) {
    if (!navigator_) return;
    navigator_->replaceAll(navigator_->makeLoginPage([this, afterTeamSwitch](const QString& username,
                                                                              const QString& team) {
        if (afterTeamSwitch) {
            klog(QStringLiteral("[SwitchTeam] Login done: ") + username + QStringLiteral(", ") + team);
            if (overlay_) {
                if (overlay_->init()) {
                    overlay_->enableOverlay();
                    overlay_->makeFullScreenOnVirtualDesktop();
                    klog(QStringLiteral("[SwitchTeam] Overlay re-enabled"));
                }
                overlay_->registerDefaultHotkey();
            }
        }
        showChatPage(username, team);
    }));
}

void NavigatorChatHost::showChatPage(const QString& username, const QString& team) {
    if (!navigator_) return;
    ChatPageArgs args;
    args.userName = username;
    args.team = team;
    args.onSceneChanged = [](const QString& sceneId) { klog(QStringLiteral("Escena local cambiada a: ") + sceneId); };
    navigator_->replaceAll(navigator_->makeChatPage(args));
}

}  // namespace kaleidra
