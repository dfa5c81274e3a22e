/*
 * Drives the sign-in screen as a state machine. A set of flags is reduced to one View by
 * selectView, and changed() is emitted after each move. start() listens for tokens and checks the
 * stored session alongside a network-block check. With no session it opens the browser sign-in,
 * waits for the callback to deliver a token, then checks again. A found session leads to the
 * server list, then the team choice, then authenticate(). That call ends in loginSucceeded,
 * accessBlocked or a snack message.
 */
#include "LoginFlow.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"
#include "kaleidra/BuildConfig.h"

namespace kaleidra {

namespace {
// Passed percent-encoded as the callbackURL parameter of the backend's login page.
const QString kCallbackUrl = QStringLiteral("http://localhost:18923/callback");
// After a token arrived the callback server still answers the browser and then
// stops by itself (500 ms); it is let go a little after that.
constexpr Scheduler::Duration kRetireListenerAfter{2000};

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
}  // namespace

LoginFlow::LoginFlow(LoginServices& services, Scheduler& scheduler, QString backendBaseUrl, QObject* parent)
    : QObject(parent), services_(services), scheduler_(scheduler), backendBaseUrl_(std::move(backendBaseUrl)) {
    const QString text = QString::fromUtf8(build::kAppVersion);
    // The build text is split at its first '+': "X+Y" gives version X and build number Y. Without
    // a '+', the build number is empty.
    version_ = text.section(QLatin1Char('+'), 0, 0);
    buildNumber_ = text.section(QLatin1Char('+'), 1);
    platform_ = platformName();
}

LoginFlow::~LoginFlow() {
    // The token listener, the retire timer and both servers are all stopped, so none of them calls
    // back into a destroyed flow.
    tokenSubscription_.cancel();
    scheduler_.cancel(retireTimer_);
    if (callbackServer_) callbackServer_->stop();
    if (retiringServer_) retiringServer_->stop();
}

void LoginFlow::start() {
    LoginServices::TokenNotifier& notifier = services_.tokenReceivedNotifier();
    // The notifier is captured by reference, so it must outlive this subscription, which the
    // destructor cancels.
    tokenSubscription_ = notifier.listen(this, [this, &notifier] {
        // The notifier is set in the middle of the callback server's work: react after it.
        const std::optional<QString> token = notifier.value();
        callLater(this, [this, token] { _onTokenReceived(token); });
    });
    emit changed();
    _checkExistingSession();
}

LoginFlow::View LoginFlow::selectView(bool checkingSession, bool waitingForBrowser, bool networkBlocked,
                                      bool showingServerList, bool showingTeamChoice) {
    // The order sets priority: checking, then waiting for the browser, the block screen, the
    // server list and the team choice. With every flag false, the sign-in view shows.
    if (checkingSession) return View::Checking;
    if (waitingForBrowser) return View::WaitingForBrowser;
    if (networkBlocked) return View::NetworkBlocked;
    if (showingServerList) return View::ServerSelector;
    if (showingTeamChoice) return View::TeamSelector;
    return View::SignIn;
}

QList<Server> LoginFlow::filterServers(const QList<Server>& all, const QString& query) {
    // A case-insensitive substring match on name or description; an empty query returns the whole
    // list.
    if (query.isEmpty()) return all;
    const QString needle = query.toLower();
    QList<Server> shown;
    for (const Server& server : all) {
        if (server.name.toLower().contains(needle) || server.description.toLower().contains(needle)) {
            shown.append(server);
        }
    }
    return shown;
}

QString LoginFlow::versionLine(const QString& versionText, const QString& platform) {
    // An empty text gives an empty line. "X+Y" on Linux gives "vX (Y) • Linux".
    if (versionText.isEmpty()) return {};
    const QString version = versionText.section(QLatin1Char('+'), 0, 0);
    const QString build = versionText.section(QLatin1Char('+'), 1);
    return QStringLiteral("v") + version + QStringLiteral(" (") + build + QStringLiteral(") • ") + platform;
}

QString LoginFlow::platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QStringLiteral("Unknown");
#endif
}

LoginFlow::View LoginFlow::currentView() const {
    return selectView(checkingSession_, waitingForBrowser_, networkBlocked_, showingServerList_, showingTeamChoice_);
}

QString LoginFlow::versionLine() const {
    // Rebuilds the "version+build" text so that the static formatter can split it again.
    return version_.isEmpty() ? QString() : versionLine(version_ + QLatin1Char('+') + buildNumber_, platform_);
}

// ---- session and block checks ----

void LoginFlow::_checkExistingSession() {
    klog(QStringLiteral("[LoginPage] Checking for existing session..."));
    struct Answers {
        std::optional<LaLigaBlockResult> block;
        std::optional<std::optional<SessionUser>> user;
    };
    auto answers = std::make_shared<Answers>();
    // Each check takes a new generation number. Answers from an older check, left over after a
    // retry or a token arrival, are ignored.
    const quint64 generation = ++checkGeneration_;
    auto bothAnswered = [this, answers, generation] {
        // Runs once both answers are in, in either order. The nested optional tells "answered with
        // no user" apart from "not answered yet".
        if (!answers->block || !answers->user || generation != checkGeneration_) return;
        onChecksDone(*answers->block, *answers->user);
    };
    services_.checkForLaLigaBlock(this, [answers, bothAnswered](LaLigaBlockResult result) {
        answers->block = std::move(result);
        bothAnswered();
    });
    services_.checkSession(this, [answers, bothAnswered](std::optional<SessionUser> user) {
        answers->user = std::move(user);
        bothAnswered();
    });
}

void LoginFlow::onChecksDone(const LaLigaBlockResult& block, const std::optional<SessionUser>& user) {
    // A block needs both a failed health check and a probe that answered. A failed check with no
    // internet at all falls through to the session result.
    if (block.blocked && block.likelyBlock) {
        klog(QStringLiteral("[LoginPage] LaLiga block detected!"));
        checkingSession_ = false;
        networkBlocked_ = true;
        blockDetail_ = block.detail;
        emit blockDetected();
        emit changed();
        return;
    }
    if (!user) {
        klog(QStringLiteral("[LoginPage] No session found, opening OAuth..."));
        checkingSession_ = false;
        emit changed();
        _openOAuthLogin();
        return;
    }
    klog(QStringLiteral("[LoginPage] Session found for: ") + orNull(user->email));
    // A found session takes the name from the account and goes straight to the server list,
    // skipping the browser.
    userNameField_ = user->displayName();
    userName_ = userNameField_;
    sessionUser_ = user;
    checkingSession_ = false;
    _loadServers();
}

void LoginFlow::retryAfterBlock() {
    networkBlocked_ = false;
    blockDetail_.reset();
    // The block flags are cleared before the new check, so the view moves from the block screen to
    // the checking view.
    checkingSession_ = true;
    emit changed();
    _checkExistingSession();
}

// ---- browser sign-in ----

void LoginFlow::_openOAuthLogin() {
    klog(QStringLiteral("[LoginPage] Opening OAuth login..."));
    // Any earlier listener is stopped first, so only one listener waits for the browser.
    if (callbackServer_) callbackServer_->stop();
    callbackServer_ = services_.newSignInListener();
    if (!callbackServer_->startListening()) {
        klog(QStringLiteral("[LoginPage] Failed to start OAuth callback server"));
        callbackServer_.reset();
        snack(QStringLiteral("Error al iniciar el servidor de autenticación."));
        return;
    }
    klog(QStringLiteral("[LoginPage] Using localhost callback: ") + kCallbackUrl);
    // The callback URL is percent-encoded as a query value, so its ':' and '/' cannot break the
    // login URL.
    const QUrl login(backendBaseUrl_ + QStringLiteral("/login?callbackURL=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(kCallbackUrl)));
    if (!services_.openBrowser(login)) {
        klog(QStringLiteral("[LoginPage] Failed to launch URL"));
        callbackServer_->stop();
        callbackServer_.reset();
        snack(QStringLiteral("No se pudo abrir el navegador para iniciar sesión."));
        return;
    }
    klog(QStringLiteral("[LoginPage] Browser opened"));
    klog(QStringLiteral("[LoginPage] Waiting for OAuth callback..."));
    waitingForBrowser_ = true;
    emit changed();
    emit browserOpened();
}

void LoginFlow::stopWaitingForBrowser() {
    waitingForBrowser_ = false;
    emit changed();
}

void LoginFlow::_onTokenReceived(const std::optional<QString>& token) {
    // An unset or empty token value is ignored.
    if (!token || token->isEmpty()) return;
    klog(QStringLiteral("[LoginPage] Token received via callback, re-checking session..."));
    // The listener is retired rather than stopped, so the browser still receives its answer page.
    retireListener();
    emit tokenArrived();
    waitingForBrowser_ = false;
    checkingSession_ = true;
    emit changed();
    _checkExistingSession();
}

// The server that delivered the token still owes the browser its answer page;
// stopping it now would cut that answer off. It stops by itself shortly after.
void LoginFlow::retireListener() {
    if (!callbackServer_) return;
    // Moving the listener empties callbackServer_, so a later _openOAuthLogin will not stop it. A
    // second retirement drops the earlier retiring server and restarts the 2000 ms timer.
    retiringServer_ = std::move(callbackServer_);
    scheduler_.cancel(retireTimer_);
    retireTimer_ = scheduler_.singleShot(kRetireListenerAfter, this, [this] {
        // The handle is cleared first, so the destructor does not cancel a timer that has already
        // fired.
        retireTimer_ = Scheduler::kNoTimer;
        retiringServer_.reset();
    });
}

// ---- servers and team ----

void LoginFlow::_loadServers() {
    // The server list view shows at once in a loading state. The changelog question is asked only
    // after the list arrives.
    loadingServers_ = true;
    showingServerList_ = true;
    emit changed();
    services_.getServers(this, [this](QList<Server> servers) {
        allServers_ = servers;
        shownServers_ = servers;
        loadingServers_ = false;
        emit changed();
        services_.shouldShowChangelog(this, [this](bool show) {
            klog(QStringLiteral("[LoginPage] Should show changelog: ") +
                 (show ? QStringLiteral("true") : QStringLiteral("false")));
            // The continuation is tied to this flow, so a presenter that calls it after the flow
            // is gone does nothing.
            const ContextCallback<> read(this, [this] {
                services_.markVersionSeen();
                afterServersLoaded();
            });
            // The version is marked as seen only when `read` runs: when the presenter calls it, or
            // at once when no changelog is shown.
            if (show && changelogPresenter_) {
                changelogPresenter_(read);
            } else {
                read();
            }
        });
    });
}

void LoginFlow::afterServersLoaded() {
    if (allServers_.isEmpty()) snack(QStringLiteral("No hay servidores disponibles. Contacta con el administrador."));
}

void LoginFlow::_filterServers(const QString& query) {
    shownServers_ = filterServers(allServers_, query);
    emit changed();
}

void LoginFlow::_onServerSelected(const Server& server) {
    chosenServer_ = server;
    serverName_ = server.name;
    showingServerList_ = false;
    // Choosing a server moves from the list to the team choice; an earlier team choice is kept.
    showingTeamChoice_ = true;
    emit changed();
}

void LoginFlow::_chooseTeam(const QString& team) {
    chosenTeam_ = team;
    emit changed();
}

void LoginFlow::_procesarLogin() {
    // A session's display name wins over the typed field, which is trimmed only when used.
    QString userName = sessionUser_ ? sessionUser_->displayName() : userNameField_.trimmed();
    if (userName.isEmpty() || !chosenTeam_) {
        snack(QStringLiteral("Debes completar todos los campos antes de continuar."));
        return;
    }
    if (!chosenServer_) {
        snack(QStringLiteral("Debes seleccionar un servidor."));
        return;
    }
    userName_ = userName;
    team_ = *chosenTeam_;
    const Server server = *chosenServer_;
    const QString team = *chosenTeam_;
    // The server and team are captured by value, so later changes to the choices do not affect
    // this attempt.
    services_.getToken(this, [this, server, team](std::optional<QString> token) {
        if (!token || token->isEmpty()) {
            snack(QStringLiteral("No hay sesión activa. Inicia sesión nuevamente."));
            _openOAuthLogin();
            return;
        }
        // When not connected, the user is asked to try again and nothing is queued.
        if (!services_.isConnected()) {
            snack(QStringLiteral("Conectando al servidor... intenta nuevamente."));
            return;
        }
        services_.authenticate(server.id, team, *token, this, [this](bool ok) { onAuthenticated(ok); });
    });
}

void LoginFlow::onAuthenticated(bool ok) {
    if (ok) {
        emit loginSucceeded(userName_, team_);
        return;
    }
    // The block fields keep an earlier refusal across later failures (a time-out
    // leaves them as they were): only a refusal for this very call is a block.
    const std::optional<QString> block = services_.accessBlockType();
    const std::optional<QString> error = services_.lastError();
    // For example, an earlier refusal left block type "X", and a later time-out sets a different
    // last error. The two differ, so a snack shows instead of the block screen.
    if (block && error == block) {
        emit accessBlocked();
        return;
    }
    snack(error.value_or(QStringLiteral("No se pudo conectar al servidor.")));
}

void LoginFlow::leaveBanScreen(bool globalBan) {
    // A global ban leaves the flow where it is. Otherwise the choices are cleared and the server
    // list shows again.
    if (globalBan) return;
    chosenServer_.reset();
    chosenTeam_.reset();
    showingTeamChoice_ = false;
    showingServerList_ = true;
    emit changed();
}

// ---- account ----

void LoginFlow::_logout() {
    klog(QStringLiteral("[LoginPage] Logging out..."));
    // Logging out keeps the session user and the loaded servers; only the stored token is cleared
    // before the browser opens.
    services_.clearToken();
    _openOAuthLogin();
}

void LoginFlow::_useOtherAccount() {
    services_.clearToken();
    showingTeamChoice_ = false;
    // Without this reset, _procesarLogin would keep using the old account's display name.
    sessionUser_.reset();
    userNameField_.clear();
    emit changed();
    _openOAuthLogin();
}

}  // namespace kaleidra
