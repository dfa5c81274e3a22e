#pragma once

#include "EntryAddresses.h"
#include "BanScreen.h"
#include "LoginBackend.h"
#include "core/account/LoginFlow.h"
#include "core/common/Scheduler.h"
#include "ui/style/ExternalLinks.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace kaleidra {

class BanScreen;
class ImageLoader;
class LaLigaBlockScreen;
class LoginStatusView;
class NetworkImage;
class ServerSelectorView;
class SignInView;
class SnackBar;
class TeamSelectorView;

// The login screen's widgets over a LoginFlow: draws the flow's state, shows
// the block, ban, help and legal screens, and moves the window while the browser
// is in front. Success goes to the owner through `onLoginSuccess(user name, team
// label)`; a ban or a user not in the game shows the ban screen above the page.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    using OnLoginSuccess = std::function<void(const QString& userName, const QString& team)>;
    using View = LoginFlow::View;

    struct Deps {
        LoginBackend* backend = nullptr;
        Scheduler* scheduler = nullptr;
        ImageLoader* images = nullptr;  // may be null: no pictures
        EntryAddresses addresses;
        UrlOpener opener;  // for the dialogs' links
    };

    LoginPage(Deps deps, OnLoginSuccess onLoginSuccess, QWidget* parent = nullptr);
    ~LoginPage() override;

    LoginFlow& flow() { return flow_; }
    const LoginFlow& flow() const { return flow_; }
    QString snackText() const;
    BanScreen* banScreen() const { return banScreen_; }
    ServerSelectorView* serverSelector() const { return serverSelector_; }
    TeamSelectorView* teamSelector() const { return teamSelector_; }
    SignInView* signInView() const { return signIn_; }
    QUrl backgroundUrl() const;

    void _mostrarAyuda();
    void _mostrarInfoLegal();
    void _snack(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildViews();
    void connectViews();
    void connectFlow();
    void showBlockScreen();
    void showBanScreen();
    void closeBanScreen(bool globalBan);
    void redraw();

    Deps deps_;
    LoginBackend& backend_;
    Scheduler& scheduler_;
    OnLoginSuccess onLoginSuccess_;
    LoginFlow flow_;
    bool leftOverlayWindow_ = false;

    NetworkImage* background_ = nullptr;
    QStackedWidget* views_ = nullptr;
    LoginStatusView* checking_ = nullptr;
    LoginStatusView* waiting_ = nullptr;
    QWidget* blockHost_ = nullptr;
    QPointer<QWidget> blockScreen_;
    ServerSelectorView* serverSelector_ = nullptr;
    TeamSelectorView* teamSelector_ = nullptr;
    SignInView* signIn_ = nullptr;
    SnackBar* snackBar_ = nullptr;
    QPointer<BanScreen> banScreen_;
};

}  // namespace kaleidra
