#pragma once

#include "ui/entry/BanScreen.h"

#include <QString>

#include <functional>

namespace kaleidra {

// The screens around the chat page, as the application's navigator provides them.
// Each call replaces what the window shows; the chat page is never called back
// once it has been replaced.
class ChatPageHost {
public:
    using SignedIn = std::function<void(const QString& username, const QString& team)>;

    virtual ~ChatPageHost() = default;

    // A new login page; `signedIn` runs when the user has signed in with a team.
    virtual void showLoginPage(SignedIn signedIn) = 0;
    // The ban screen in place of every other screen; its back action is `params.back`.
    virtual void showBanScreen(BanScreen::Params params) = 0;
    // A new, empty chat page for the user and team.
    virtual void showChatPage(const QString& username, const QString& team) = 0;
    // Ends the program.
    virtual void quitApplication() = 0;
};

}  // namespace kaleidra
