#include "LoginPage.h"

#include "BanScreen.h"
#include "HelpDialog.h"
#include "LaLigaBlockScreen.h"
#include "LegalInfoDialog.h"
#include "LoginStatusView.h"
#include "ServerSelectorView.h"
#include "SignInView.h"
#include "TeamSelectorView.h"
#include "core/common/Logger.h"
#include "kaleidra/BuildConfig.h"
#include "ui/style/NetworkImage.h"
#include "ui/style/SnackBar.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QString kCallbackUrl = QStringLiteral("http://localhost:18923/callback");
// After a token arrived the callback server still answers the browser and then
// stops by itself (500 ms); it is let go a little after that.
constexpr Scheduler::Duration kRetireListenerAfter{2000};

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
}  // namespace

LoginPage::Globals& LoginPage::globals() {
    static Globals values;
    return values;
}

LoginPage::View LoginPage::selectView(bool checkingSession, bool waitingForBrowser, bool networkBlocked,
                                      bool showingServerList, bool showingTeamChoice) {
    if (checkingSession) return View::Checking;
    if (waitingForBrowser) return View::WaitingForBrowser;
    if (networkBlocked) return View::NetworkBlocked;
    if (showingServerList) return View::ServerSelector;
    if (showingTeamChoice) return View::TeamSelector;
    return View::SignIn;
}

QList<Server> LoginPage::filterServers(const QList<Server>& all, const QString& query) {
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

QString LoginPage::versionLine(const QString& versionText) {
    if (versionText.isEmpty()) return {};
    const QString version = versionText.section(QLatin1Char('+'), 0, 0);
    const QString build = versionText.section(QLatin1Char('+'), 1);
    return QStringLiteral("v") + version + QStringLiteral(" (") + build + QStringLiteral(") • Windows");
}

LoginPage::LoginPage(Deps deps, OnLoginSuccess onLoginSuccess, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      backend_(*deps_.backend),
      scheduler_(*deps_.scheduler),
      onLoginSuccess_(std::move(onLoginSuccess)) {
    setObjectName(QStringLiteral("loginPage"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    background_ = new NetworkImage(deps_.images, this);
    grid->addWidget(background_, 0, 0);
    views_ = new QStackedWidget(this);
    grid->addWidget(views_, 0, 0);

    checking_ = new LoginStatusView(LoginStatusView::Mode::Checking, views_);
    waiting_ = new LoginStatusView(LoginStatusView::Mode::WaitingForBrowser, views_);
    blockHost_ = new QWidget(views_);
    new QVBoxLayout(blockHost_);
    blockHost_->layout()->setContentsMargins(0, 0, 0, 0);
    serverSelector_ = new ServerSelectorView(deps_.images, views_);
    teamSelector_ = new TeamSelectorView(deps_.images, views_);
    signIn_ = new SignInView(deps_.images, views_);
    for (QWidget* view : {static_cast<QWidget*>(checking_), static_cast<QWidget*>(waiting_), blockHost_,
                          static_cast<QWidget*>(serverSelector_), static_cast<QWidget*>(teamSelector_),
                          static_cast<QWidget*>(signIn_)}) {
        views_->addWidget(view);
    }
    snackBar_ = new SnackBar(scheduler_, this);

    // "Reintentar" only leaves the waiting view; the callback server keeps listening.
    connect(waiting_, &LoginStatusView::retryClicked, this, [this] {
        waitingForBrowser_ = false;
        redraw();
    });
    connect(signIn_, &SignInView::signInClicked, this, &LoginPage::_openOAuthLogin);
    connect(signIn_, &SignInView::enterClicked, this, &LoginPage::_procesarLogin);
    connect(signIn_, &SignInView::otherAccountClicked, this, &LoginPage::_useOtherAccount);
    connect(signIn_, &SignInView::teamChosen, this, &LoginPage::_chooseTeam);
    connect(signIn_, &SignInView::helpClicked, this, &LoginPage::_mostrarAyuda);
    connect(signIn_, &SignInView::legalClicked, this, &LoginPage::_mostrarInfoLegal);
    connect(serverSelector_, &ServerSelectorView::searchChanged, this, &LoginPage::_filterServers);
    connect(serverSelector_, &ServerSelectorView::serverSelected, this, &LoginPage::_onServerSelected);
    connect(serverSelector_, &ServerSelectorView::reloadClicked, this, &LoginPage::_loadServers);
    connect(serverSelector_, &ServerSelectorView::logoutClicked, this, &LoginPage::_logout);
    connect(serverSelector_, &ServerSelectorView::helpClicked, this, &LoginPage::_mostrarAyuda);
    connect(serverSelector_, &ServerSelectorView::legalClicked, this, &LoginPage::_mostrarInfoLegal);
    connect(teamSelector_, &TeamSelectorView::teamChosen, this, &LoginPage::_chooseTeam);
    connect(teamSelector_, &TeamSelectorView::enterClicked, this, &LoginPage::_procesarLogin);
    connect(teamSelector_, &TeamSelectorView::otherAccountClicked, this, &LoginPage::_useOtherAccount);
    connect(teamSelector_, &TeamSelectorView::helpClicked, this, &LoginPage::_mostrarAyuda);
    connect(teamSelector_, &TeamSelectorView::legalClicked, this, &LoginPage::_mostrarInfoLegal);

    // initState (the window is left full-screen and always-on-top once shown in it)
    LoginBackend::TokenNotifier& notifier = backend_.tokenReceivedNotifier();
    tokenSubscription_ = notifier.listen(this, [this, &notifier] {
        // The notifier is set in the middle of the callback server's work: react after it.
        const std::optional<QString> token = notifier.value();
        QMetaObject::invokeMethod(this, [this, token] { _onTokenReceived(token); }, Qt::QueuedConnection);
    });
    _loadAppInfo();
    redraw();
    _checkExistingSession();
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (leftOverlayWindow_) return;
    leftOverlayWindow_ = true;
    backend_.leaveFullScreenAndAlwaysOnTop(window());
}

LoginPage::~LoginPage() {
    tokenSubscription_.cancel();
    scheduler_.cancel(retireTimer_);
    if (callbackServer_) callbackServer_->stop();
    if (retiringServer_) retiringServer_->stop();
}

void LoginPage::_loadAppInfo() {
    const QString text = QString::fromUtf8(build::kAppVersion);
    version_ = text.section(QLatin1Char('+'), 0, 0);
    buildNumber_ = text.section(QLatin1Char('+'), 1);
    platform_ = QStringLiteral("Windows");
    redraw();
}

LoginPage::View LoginPage::currentView() const {
    return selectView(checkingSession_, waitingForBrowser_, networkBlocked_, showingServerList_, showingTeamChoice_);
}

QString LoginPage::snackText() const { return snackBar_->text(); }

void LoginPage::_snack(const QString& text) { snackBar_->showMessage(text); }

QUrl LoginPage::backgroundUrl() const { return background_->url(); }

// ---- session and block checks ----

void LoginPage::_checkExistingSession() {
    klog(QStringLiteral("[LoginPage] Checking for existing session..."));
    struct Answers {
        std::optional<LaLigaBlockResult> block;
        std::optional<std::optional<SessionUser>> user;
    };
    auto answers = std::make_shared<Answers>();
    const quint64 generation = ++checkGeneration_;
    auto bothAnswered = [this, answers, generation] {
        if (!answers->block || !answers->user || generation != checkGeneration_) return;
        onChecksDone(*answers->block, *answers->user);
    };
    backend_.checkForLaLigaBlock(this, [answers, bothAnswered](LaLigaBlockResult result) {
        answers->block = std::move(result);
        bothAnswered();
    });
    backend_.checkSession(this, [answers, bothAnswered](std::optional<SessionUser> user) {
        answers->user = std::move(user);
        bothAnswered();
    });
}

void LoginPage::onChecksDone(const LaLigaBlockResult& block, const std::optional<SessionUser>& user) {
    if (block.blocked && block.likelyBlock) {
        klog(QStringLiteral("[LoginPage] LaLiga block detected!"));
        checkingSession_ = false;
        showBlockScreen(block.detail);
        return;
    }
    if (!user) {
        klog(QStringLiteral("[LoginPage] No session found, opening OAuth..."));
        checkingSession_ = false;
        redraw();
        _openOAuthLogin();
        return;
    }
    klog(QStringLiteral("[LoginPage] Session found for: ") + orNull(user->email));
    userNameField_ = user->displayName();
    globals().userName = userNameField_;
    sessionUser_ = user;
    checkingSession_ = false;
    _loadServers();
}

void LoginPage::showBlockScreen(const std::optional<QString>& detail) {
    networkBlocked_ = true;
    blockDetail_ = detail;
    delete blockScreen_;
    blockScreen_ = new LaLigaBlockScreen([this] { retryAfterBlock(); }, detail, deps_.addresses, deps_.opener,
                                         blockHost_);
    blockHost_->layout()->addWidget(blockScreen_);
    redraw();
}

void LoginPage::retryAfterBlock() {
    networkBlocked_ = false;
    blockDetail_.reset();
    checkingSession_ = true;
    redraw();
    _checkExistingSession();
}

// ---- browser sign-in ----

void LoginPage::_openOAuthLogin() {
    klog(QStringLiteral("[LoginPage] Opening OAuth login..."));
    if (callbackServer_) callbackServer_->stop();
    callbackServer_ = backend_.newSignInListener();
    if (!callbackServer_->startListening()) {
        klog(QStringLiteral("[LoginPage] Failed to start OAuth callback server"));
        callbackServer_.reset();
        _snack(QStringLiteral("Error al iniciar el servidor de autenticación."));
        return;
    }
    klog(QStringLiteral("[LoginPage] Using localhost callback: ") + kCallbackUrl);
    const QUrl login(deps_.addresses.backendBaseUrl + QStringLiteral("/login?callbackURL=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(kCallbackUrl)));
    if (!backend_.openBrowser(login)) {
        klog(QStringLiteral("[LoginPage] Failed to launch URL"));
        callbackServer_->stop();
        callbackServer_.reset();
        _snack(QStringLiteral("No se pudo abrir el navegador para iniciar sesión."));
        return;
    }
    klog(QStringLiteral("[LoginPage] Browser opened"));
    klog(QStringLiteral("[LoginPage] Waiting for OAuth callback..."));
    waitingForBrowser_ = true;
    redraw();
    backend_.minimizeWindow(window());
}

void LoginPage::_onTokenReceived(const std::optional<QString>& token) {
    if (!token || token->isEmpty()) return;
    klog(QStringLiteral("[LoginPage] Token received via callback, re-checking session..."));
    retireListener();
    backend_.restoreWindow(window());
    waitingForBrowser_ = false;
    checkingSession_ = true;
    redraw();
    _checkExistingSession();
}

// The server that delivered the token still owes the browser its answer page;
// stopping it now would cut that answer off. It stops by itself shortly after.
void LoginPage::retireListener() {
    if (!callbackServer_) return;
    retiringServer_ = std::move(callbackServer_);
    scheduler_.cancel(retireTimer_);
    retireTimer_ = scheduler_.singleShot(kRetireListenerAfter, this, [this] {
        retireTimer_ = Scheduler::kNoTimer;
        retiringServer_.reset();
    });
}

// ---- servers and team ----

void LoginPage::_loadServers() {
    loadingServers_ = true;
    showingServerList_ = true;
    redraw();
    backend_.getServers(this, [this](QList<Server> servers) {
        allServers_ = servers;
        shownServers_ = servers;
        loadingServers_ = false;
        redraw();
        backend_.shouldShowChangelog(this, [this](bool show) {
            klog(QStringLiteral("[LoginPage] Should show changelog: ") +
                 (show ? QStringLiteral("true") : QStringLiteral("false")));
            if (!show) {
                backend_.markVersionSeen();
                afterServersLoaded();
                return;
            }
            QPointer<LoginPage> guard(this);
            backend_.showChangelogDialog(this, [this, guard] {
                if (!guard) return;
                backend_.markVersionSeen();
                afterServersLoaded();
            });
        });
    });
}

void LoginPage::afterServersLoaded() {
    if (allServers_.isEmpty()) _snack(QStringLiteral("No hay servidores disponibles. Contacta con el administrador."));
}

void LoginPage::_filterServers(const QString& query) {
    shownServers_ = filterServers(allServers_, query);
    redraw();
}

void LoginPage::_onServerSelected(const Server& server) {
    chosenServer_ = server;
    globals().serverName = server.name;
    showingServerList_ = false;
    showingTeamChoice_ = true;
    redraw();
}

void LoginPage::_chooseTeam(const QString& team) {
    chosenTeam_ = team;
    redraw();
}

void LoginPage::_procesarLogin() {
    QString userName = sessionUser_ ? sessionUser_->displayName() : userNameField_.trimmed();
    if (userName.isEmpty() || !chosenTeam_) {
        _snack(QStringLiteral("Debes completar todos los campos antes de continuar."));
        return;
    }
    if (!chosenServer_) {
        _snack(QStringLiteral("Debes seleccionar un servidor."));
        return;
    }
    globals().userName = userName;
    globals().team = *chosenTeam_;
    const Server server = *chosenServer_;
    const QString team = *chosenTeam_;
    backend_.getToken(this, [this, server, team](std::optional<QString> token) {
        if (!token || token->isEmpty()) {
            _snack(QStringLiteral("No hay sesión activa. Inicia sesión nuevamente."));
            _openOAuthLogin();
            return;
        }
        if (!backend_.isConnected()) {
            _snack(QStringLiteral("Conectando al servidor... intenta nuevamente."));
            return;
        }
        backend_.authenticate(server.id, team, *token, this, [this](bool ok) { onAuthenticated(ok); });
    });
}

void LoginPage::onAuthenticated(bool ok) {
    if (ok) {
        if (onLoginSuccess_) onLoginSuccess_(globals().userName, globals().team);
        return;
    }
    // The block fields keep an earlier refusal across later failures (a time-out
    // leaves them as they were): only a refusal for this very call is a block.
    const std::optional<QString> block = backend_.accessBlockType();
    const std::optional<QString> error = backend_.lastError();
    if (block && error == block) {
        showBanScreen();
        return;
    }
    _snack(error.value_or(QStringLiteral("No se pudo conectar al servidor.")));
}

void LoginPage::showBanScreen() {
    const QString type = backend_.accessBlockType().value_or(QString());
    BanScreen::Params params;
    params.globalBan = type == QLatin1String("banned_global");
    params.notInGame = type == QLatin1String("not_in_game");
    params.message = backend_.accessBlockMessage();
    params.discordCode = backend_.accessBlockDiscordCode();
    const bool global = params.globalBan;
    params.back = [this, global] { closeBanScreen(global); };
    delete banScreen_;
    banScreen_ = new BanScreen(scheduler_, std::move(params), deps_.addresses, deps_.opener, this);
    banScreen_->setGeometry(rect());
    banScreen_->show();
    banScreen_->raise();
    snackBar_->raise();
}

void LoginPage::closeBanScreen(bool globalBan) {
    if (banScreen_) {
        banScreen_->hide();
        banScreen_->deleteLater();  // this runs from inside the screen
    }
    banScreen_ = nullptr;
    if (globalBan) return;
    chosenServer_.reset();
    chosenTeam_.reset();
    showingTeamChoice_ = false;
    showingServerList_ = true;
    redraw();
}

// ---- account ----

void LoginPage::_logout() {
    klog(QStringLiteral("[LoginPage] Logging out..."));
    backend_.clearToken();
    _openOAuthLogin();
}

void LoginPage::_useOtherAccount() {
    backend_.clearToken();
    showingTeamChoice_ = false;
    sessionUser_.reset();
    userNameField_.clear();
    redraw();
    _openOAuthLogin();
}

void LoginPage::_mostrarAyuda() { (new HelpDialog(deps_.addresses.supportEmail))->openOver(this); }

void LoginPage::_mostrarInfoLegal() { (new LegalInfoDialog(deps_.addresses, deps_.opener))->openOver(this); }

// ---- drawing ----

void LoginPage::redraw() {
    const View view = currentView();
    const QString line = version_.isEmpty() ? QString() : versionLine(version_ + QLatin1Char('+') + buildNumber_);
    switch (view) {
    case View::Checking:
        views_->setCurrentWidget(checking_);
        break;
    case View::WaitingForBrowser:
        views_->setCurrentWidget(waiting_);
        break;
    case View::NetworkBlocked:
        views_->setCurrentWidget(blockHost_);
        break;
    case View::ServerSelector:
        serverSelector_->setSessionUser(sessionUser_);
        serverSelector_->showServers(loadingServers_, allServers_, shownServers_, serverSelector_->searchField()->text());
        serverSelector_->setVersionLine(line);
        views_->setCurrentWidget(serverSelector_);
        break;
    case View::TeamSelector:
        teamSelector_->setSessionUser(sessionUser_, userNameField_);
        teamSelector_->setServerName(globals().serverName);
        teamSelector_->setChosenTeam(chosenTeam_);
        teamSelector_->setVersionLine(line);
        views_->setCurrentWidget(teamSelector_);
        break;
    case View::SignIn:
        signIn_->setBanner(QUrl(deps_.addresses.loginBannerUrl));
        signIn_->setSessionUser(sessionUser_);
        signIn_->setChosenTeam(chosenTeam_);
        signIn_->setVersionLine(line);
        views_->setCurrentWidget(signIn_);
        break;
    }

    // The banner under a black veil; a chosen team's logo in the team views.
    const bool teamView = view == View::TeamSelector || (view == View::SignIn && sessionUser_);
    const bool lighterVeil = view == View::TeamSelector || view == View::SignIn;
    background_->setVisible(view != View::NetworkBlocked);
    background_->setUrl(teamView && chosenTeam_ ? deps_.addresses.teamLogo(*chosenTeam_)
                                                : QUrl(deps_.addresses.loginBannerUrl));
    background_->setVeil(QColor(0, 0, 0, lighterVeil ? 140 : 179));
}

}  // namespace kaleidra
