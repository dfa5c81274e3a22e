#pragma once

#include "LoginServices.h"

#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kaleidra {

// What the login screen does, without its widgets: checks whether the backend is
// reachable and whether the stored sign-in is still valid, sends the user to the
// browser when not, lists the game servers, keeps the chosen server and team, and
// authenticates on the socket. The login page draws its state after `changed()`
// and does what needs a window on the other signals.
class LoginFlow : public QObject {
    Q_OBJECT
public:
    enum class View { Checking, WaitingForBrowser, NetworkBlocked, ServerSelector, TeamSelector, SignIn };
    // Shows the changelog of a new version and calls `closed` once the player has read it.
    using ChangelogPresenter = std::function<void(std::function<void()> closed)>;

    LoginFlow(LoginServices& services, Scheduler& scheduler, QString backendBaseUrl, QObject* parent = nullptr);
    ~LoginFlow() override;

    // Without one, a due changelog counts as read at once.
    void setChangelogPresenter(ChangelogPresenter presenter) { changelogPresenter_ = std::move(presenter); }
    // Listens for tokens from the browser and starts the checks.
    void start();

    // Which view the state selects, in the order of precedence of the view table.
    static View selectView(bool checkingSession, bool waitingForBrowser, bool networkBlocked, bool showingServerList,
                           bool showingTeamChoice);
    // The servers whose name or description contains the query, ignoring case, in
    // the order of `all`; everything for an empty query.
    static QList<Server> filterServers(const QList<Server>& all, const QString& query);
    // "v0.3.0 (30) • Windows" from "0.3.0+30" and "Windows"; empty when no version is known.
    static QString versionLine(const QString& versionText, const QString& platform);
    // The operating system this build runs on, as the version line names it.
    static QString platformName();

    View currentView() const;
    // The version line of the running build.
    QString versionLine() const;
    const std::optional<SessionUser>& sessionUser() const { return sessionUser_; }
    const QString& userNameField() const { return userNameField_; }
    bool loadingServers() const { return loadingServers_; }
    const QList<Server>& allServers() const { return allServers_; }
    const QList<Server>& shownServers() const { return shownServers_; }
    const std::optional<Server>& chosenServer() const { return chosenServer_; }
    const std::optional<QString>& chosenTeam() const { return chosenTeam_; }
    const std::optional<QString>& blockDetail() const { return blockDetail_; }
    // What the last sign-in handed on, and the chosen server's name.
    const QString& userName() const { return userName_; }
    const QString& team() const { return team_; }
    const QString& serverName() const { return serverName_; }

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
    // "Reintentar" on the waiting view: back to the page; the callback server keeps listening.
    void stopWaitingForBrowser();
    void retryAfterBlock();
    // The ban screen was closed: back to the server list unless the ban is global.
    void leaveBanScreen(bool globalBan);

signals:
    void changed();
    void snackRequested(const QString& text);
    void browserOpened();
    void tokenArrived();
    void blockDetected();
    // The socket refused this player: the services' access-block fields say why.
    void accessBlocked();
    void loginSucceeded(const QString& userName, const QString& team);

private:
    void onChecksDone(const LaLigaBlockResult& block, const std::optional<SessionUser>& user);
    void afterServersLoaded();
    void onAuthenticated(bool ok);
    void retireListener();
    void snack(const QString& text) { emit snackRequested(text); }

    LoginServices& services_;
    Scheduler& scheduler_;
    QString backendBaseUrl_;
    ChangelogPresenter changelogPresenter_;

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
    QString userName_;
    QString team_;
    QString serverName_;
    std::unique_ptr<SignInListener> callbackServer_;
    std::unique_ptr<SignInListener> retiringServer_;  // still answering the browser
    Scheduler::TimerId retireTimer_ = Scheduler::kNoTimer;
    QString version_;
    QString buildNumber_;
    QString platform_;
    quint64 checkGeneration_ = 0;
    Subscription tokenSubscription_;
};

}  // namespace kaleidra
