#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <functional>

namespace kaleidra {

class InputPassthrough;
class OverlayWindow;

// What a new chat page is made with.
struct ChatPageArgs {
    OverlayWindow* overlayWindow = nullptr;  // null until the overlay window exists
    InputPassthrough* inputPassthrough = nullptr;
    QString userName;
    QString team;
    std::function<void(const QString& sceneId)> onSceneChanged;
};

// The main window's stack of screens. The top screen is shown; a replaced or
// popped screen is deleted once control returns to the event loop, so a screen
// may replace itself from its own handlers.
//
// It also makes the two screens that other screens hand over to: the login page
// (for the team switch and after a ban) and the chat page (after a sign-in), with
// factories the composition root sets.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    using LoginSuccess = std::function<void(const QString& userName, const QString& team)>;
    using LoginPageFactory = std::function<QWidget*(LoginSuccess onLoginSuccess)>;
    using ChatPageFactory = std::function<QWidget*(const ChatPageArgs& args)>;

    explicit Navigator(QWidget* parent = nullptr);

    void push(QWidget* screen);
    // Removes the top screen; the last screen is never popped.
    void pop();
    void replaceTop(QWidget* screen);
    // Leaves `screen` as the only one: nothing to go back to.
    void replaceAll(QWidget* screen);
    QWidget* top() const;
    int depth() const { return count(); }

    void setLoginPageFactory(LoginPageFactory factory) { loginFactory_ = std::move(factory); }
    void setChatPageFactory(ChatPageFactory factory) { chatFactory_ = std::move(factory); }
    // The root's sign-in handler: a login page shown by showLoginPage() reports to it.
    void setSignInHandler(LoginSuccess handler) { signInHandler_ = std::move(handler); }

    QWidget* makeLoginPage(LoginSuccess onLoginSuccess) const;
    // Without a chat page factory: a plain page naming the user and the team.
    QWidget* makeChatPage(const ChatPageArgs& args) const;
    // Replaces every screen by a new login page whose sign-in goes to the root's
    // handler (and so to a new chat page).
    void showLoginPage();

private:
    void discard(QWidget* screen);

    LoginPageFactory loginFactory_;
    ChatPageFactory chatFactory_;
    LoginSuccess signInHandler_;
};

}  // namespace kaleidra
