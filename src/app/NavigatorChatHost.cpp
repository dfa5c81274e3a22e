/*
 * Performs the chat page's hand-overs on the navigator. A team switch turns the overlay off, shows
 * a login page and, after sign-in, turns the overlay on again before a new chat page replaces
 * everything. A ban shows the ban screen, whose back action leads to a login page without
 * re-enabling the overlay. The navigator is held as a QPointer, so every step that reaches it
 * stops if it was deleted.
 */
#include "NavigatorChatHost.h"

#include "Navigator.h"
#include "core/common/Logger.h"
#include "core/overlay/OverlaySequence.h"
#include "ui/entry/BanScreen.h"

#include <QCoreApplication>

namespace kaleidra {

NavigatorChatHost::NavigatorChatHost(Navigator* navigator, Scheduler& scheduler, OverlayWindow* window,
                                     InputPassthrough* passthrough)
    : navigator_(navigator), scheduler_(scheduler), window_(window), passthrough_(passthrough) {}

void NavigatorChatHost::switchTeam() {
    overlaysequence::disable(window_, passthrough_);
    showLoginPage(true);
}

void NavigatorChatHost::showBanned(const BannedEvent& event) {
    // The overlay takes input before the navigator check, so this step runs even when the
    // navigator is gone.
    overlaysequence::takeInputEverywhere(window_, passthrough_);
    if (!navigator_) return;
    BanScreen::Params params;
    // Counts as a global ban only when banType is exactly "banned_global".
    params.globalBan = event.banType == QStringLiteral("banned_global");
    params.notInGame = false;
    params.message = event.message;
    params.discordCode = event.discordCode;
    // The back action calls into this host, so the host must outlive the ban screen.
    params.back = [this] { showLoginPage(false); };
    navigator_->replaceAll(new BanScreen(scheduler_, std::move(params), EntryAddresses::fromBuild()));
}

void NavigatorChatHost::quitApplication() { QCoreApplication::quit(); }

void NavigatorChatHost::showLoginPage(bool afterTeamSwitch) {
    if (!navigator_) return;
    navigator_->replaceAll(navigator_->makeLoginPage([this, afterTeamSwitch](const QString& username,
                                                                              const QString& team) {
        // Only the team-switch path logs and re-enables the overlay; after a ban, the login leads
        // straight to the chat page.
        if (afterTeamSwitch) {
            klog(QStringLiteral("[SwitchTeam] Login done: ") + username + QStringLiteral(", ") + team);
            if (window_) overlaysequence::enable(window_, passthrough_, overlaysequence::After::TeamSwitch);
        }
        showChatPage(username, team);
    }));
}

void NavigatorChatHost::showChatPage(const QString& username, const QString& team) {
    if (!navigator_) return;
    ChatPageArgs args;
    args.overlayWindow = window_;
    args.inputPassthrough = passthrough_;
    args.userName = username;
    args.team = team;
    // The scene change handler only logs the new scene id.
    args.onSceneChanged = [](const QString& sceneId) { klog(QStringLiteral("Escena local cambiada a: ") + sceneId); };
    navigator_->replaceAll(navigator_->makeChatPage(args));
}

}  // namespace kaleidra
