#include "NavigatorChatHost.h"

#include "Navigator.h"
#include "core/common/Logger.h"

#include <QCoreApplication>

namespace kaleidra {

NavigatorChatHost::NavigatorChatHost(Navigator* navigator, Scheduler& scheduler)
    : navigator_(navigator), scheduler_(scheduler) {}

void NavigatorChatHost::showLoginPage(SignedIn signedIn) {
    if (!navigator_) return;
    navigator_->replaceAll(navigator_->makeLoginPage(std::move(signedIn)));
}

void NavigatorChatHost::showBanScreen(BanScreen::Params params) {
    if (!navigator_) return;
    navigator_->replaceAll(new BanScreen(scheduler_, std::move(params), EntryAddresses::fromBuild()));
}

void NavigatorChatHost::showChatPage(const QString& username, const QString& team) {
    if (!navigator_) return;
    ChatPageArgs args;
    args.userName = username;
    args.team = team;
    args.onSceneChanged = [](const QString& sceneId) { klog(QStringLiteral("Escena local cambiada a: ") + sceneId); };
    navigator_->replaceAll(navigator_->makeChatPage(args));
}

void NavigatorChatHost::quitApplication() { QCoreApplication::quit(); }

}  // namespace kaleidra
