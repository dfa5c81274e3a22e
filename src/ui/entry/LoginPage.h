#pragma once

#include "EntryAddresses.h"
#include "BanScreen.h"
#include "LoginBackend.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "ui/style/ExternalLinks.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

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

// The screen between start and the overlay chat: checks whether the backend is
// reachable and whether the stored sign-in is still valid, sends the user to the
// browser when not, lists the game servers, lets the user pick one and a team,
// and authenticates on the socket. Success goes to the owner through
// `onLoginSuccess(user name, team label)`; a ban or a user not in the game shows
// the ban screen above the page.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    using OnLoginSuccess = std::function<void(const QString& userName, const QString& team)>;

    enum class View { Checking, WaitingForBrowser, NetworkBlocked, ServerSelector, TeamSelector, SignIn };

    struct Deps {
        LoginBackend* backend = nullptr;
        Scheduler* scheduler = nullptr;
        ImageLoader* images = nullptr;  // may be null: no pictures
        EntryAddresses addresses;
        UrlOpener opener;  // for the dialogs' links
    };

    // Values global to the process rather than to one page: the user name and team
    // handed to onLoginSuccess, and the chosen server's name.
    struct Globals {
        QString userName;
        QString team;
        QString serverName;
    };
    static Globals& globals();

    LoginPage(Deps deps, OnLoginSuccess onLoginSuccess, QWidget* parent = nullptr);
    ~LoginPage() override;

    // Which view the state selects, in the order of precedence of the view table.
    static View selectView(bool checkingSession, bool waitingForBrowser, bool networkBlocked, bool showingServerList,
                           bool showingTeamChoice);
    // The servers whose name or description contains the query, ignoring case, in
    // the order of `all`; everything for an empty query.
    static QList<Server> filterServers(const QList<Server>& all, const QString& query);
    // "v0.3.0 (30) • Windows" from "0.3.0+30"; empty when no version is known.
    static QString versionLine(const QString& versionText);

    View currentView() const;
    QString snackText() const;
    BanScreen* banScreen() const { return banScreen_; }
    ServerSelectorView* serverSelector() const { return serverSelector_; }
    TeamSelectorView* teamSelector() const { return teamSelector_; }
    SignInView* signInView() const { return signIn_; }
    const std::optional<Server>& chosenServer() const { return chosenServer_; }
    const std::optional<QString>& chosenTeam() const { return chosenTeam_; }
    const std::optional<SessionUser>& sessionUser() const { return sessionUser_; }
    const QList<Server>& shownServers() const { return shownServers_; }
    QUrl backgroundUrl() const;

    void _checkExistingSession();
    void _openOAuthLogin();
    void _onTokenReceived(const std::optional<QString>& token);
    void _loadServers();
    void _filterServers(const QString& query);
    void _onServerSelected(const Server& server);
    void _chooseTeam(const QString& team);
    void _procesarLogin();
    void _logout();
    void _useOtherAccount();
    void _mostrarAyuda();
    void _mostrarInfoLegal();
    void _snack(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _loadAppInfo();
    void onChecksDone(const LaLigaBlockResult& block, const std::optional<SessionUser>& user);
    void afterServersLoaded();
    void showBlockScreen(const std::optional<QString>& detail);
    void retryAfterBlock();
    void onAuthenticated(bool ok);
    void showBanScreen();
    void closeBanScreen(bool globalBan);
    void retireListener();
    void redraw();

    Deps deps_;
    LoginBackend& backend_;
    Scheduler& scheduler_;
    OnLoginSuccess onLoginSuccess_;

    // page state
    bool checkingSession_ = true;
    bool waitingForBrowser_ = false;
    bool networkBlocked_ = false;
    std::optional<QString> blockDetail_;
    std::optional<SessionUser> sessionUser_;
    QString userNameField_;
    bool showingServerList_ = false;
    bool showingTeamChoice_ = false;
    bool loadingServers_ = false;
    QList<Server> allServers_;
    QList<Server> shownServers_;
    std::optional<Server> chosenServer_;
    std::optional<QString> chosenTeam_;
    std::unique_ptr<SignInListener> callbackServer_;
    std::unique_ptr<SignInListener> retiringServer_;  // still answering the browser
    Scheduler::TimerId retireTimer_ = Scheduler::kNoTimer;
    QString version_;
    QString buildNumber_;
    QString platform_;
    quint64 checkGeneration_ = 0;
    bool leftOverlayWindow_ = false;
    Subscription tokenSubscription_;

    // widgets
    NetworkImage* background_;
    QStackedWidget* views_;
    LoginStatusView* checking_;
    LoginStatusView* waiting_;
    QWidget* blockHost_;
    QPointer<QWidget> blockScreen_;
    ServerSelectorView* serverSelector_;
    TeamSelectorView* teamSelector_;
    SignInView* signIn_;
    SnackBar* snackBar_;
    QPointer<BanScreen> banScreen_;
};

}  // namespace kaleidra
