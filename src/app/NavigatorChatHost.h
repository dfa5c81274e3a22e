#pragma once

#include "ui/chat/ChatPageHost.h"

#include <QPointer>

namespace kaleidra {

class Navigator;
class Scheduler;

// The chat page's hand-overs (team switch, ban, new chat page, quit) done on the
// main window's navigator.
class NavigatorChatHost final : public ChatPageHost {
public:
    NavigatorChatHost(Navigator* navigator, Scheduler& scheduler);

    void showLoginPage(SignedIn signedIn) override;
    void showBanScreen(BanScreen::Params params) override;
    void showChatPage(const QString& username, const QString& team) override;
    void quitApplication() override;

private:
    QPointer<Navigator> navigator_;
    Scheduler& scheduler_;
};

}  // namespace kaleidra
