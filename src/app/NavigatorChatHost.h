#pragma once

#include "ui/chat/ChatPageHost.h"

#include <QPointer>
#include <QString>

namespace kaleidra {

class Navigator;
class InputPassthrough;
class OverlayWindow;
class Scheduler;

// The chat page's hand-overs done on the main window's navigator: the team switch
// (overlay off, login page, overlay on again, a new chat page), the ban screen,
// quitting. `overlay` may be null: a normal window, its steps are skipped.
class NavigatorChatHost final : public ChatPageHost {
public:
    NavigatorChatHost(Navigator* navigator, Scheduler& scheduler, OverlayWindow* window = nullptr,
                      InputPassthrough* passthrough = nullptr);

    void switchTeam() override;
    void showBanned(const BannedEvent& event) override;
    void quitApplication() override;

private:
    void showLoginPage(bool afterTeamSwitch);
    void showChatPage(const QString& username, const QString& team);

    QPointer<Navigator> navigator_;
    Scheduler& scheduler_;
    OverlayWindow* window_;
    InputPassthrough* passthrough_;
};

}  // namespace kaleidra
