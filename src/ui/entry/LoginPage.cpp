/*
 * Builds the login screen as a stack of views laid over one background image, wires each view's
 * signals to LoginFlow slots and the flow's signals back to the page, then starts the flow. Every
 * `changed` from the flow runs redraw, which reads the flow's state to choose the visible view,
 * fill it and set the background. Block and ban screens are made when the flow asks for them, each
 * replacing any earlier one. The window leaves full screen once, on first show; it is minimised
 * when the browser opens and restored when the token arrives.
 */
#include "LoginPage.h"

#include "BanScreen.h"
#include "HelpDialog.h"
#include "LaLigaBlockScreen.h"
#include "LegalInfoDialog.h"
#include "LoginStatusView.h"
#include "ServerSelectorView.h"
#include "SignInView.h"
#include "TeamSelectorView.h"
#include "ui/style/NetworkImage.h"
#include "ui/style/SnackBar.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kaleidra {

// Initialisation follows declaration order: backend_ and scheduler_ dereference the pointers in
// deps_, so backend and scheduler must not be null, and flow_ comes after them because it is built
// from both.
LoginPage::LoginPage(Deps deps, OnLoginSuccess onLoginSuccess, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      backend_(*deps_.backend),
      scheduler_(*deps_.scheduler),
      onLoginSuccess_(std::move(onLoginSuccess)),
      flow_(backend_, scheduler_, deps_.addresses.backendBaseUrl) {
    setObjectName(QStringLiteral("loginPage"));
    buildViews();
    connectViews();
    connectFlow();
    // The flow starts only after connectFlow, so its first `changed` already reaches redraw.
    flow_.start();
}

void LoginPage::buildViews() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The background and the stack share grid cell (0, 0); added first, the image lies under the
    // views.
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
    // The order here only sets stack indices; redraw picks views by pointer, so it need not follow
    // the View enum.
    for (QWidget* view : {static_cast<QWidget*>(checking_), static_cast<QWidget*>(waiting_), blockHost_,
                          static_cast<QWidget*>(serverSelector_), static_cast<QWidget*>(teamSelector_),
                          static_cast<QWidget*>(signIn_)}) {
        views_->addWidget(view);
    }
    // The snack bar is a child of the page, not of the stack, and is made last, so it sits above
    // every view.
    snackBar_ = new SnackBar(scheduler_, this);
}

void LoginPage::connectViews() {
    // "Reintentar" only leaves the waiting view; the callback server keeps listening.
    connect(waiting_, &LoginStatusView::retryClicked, &flow_, &LoginFlow::stopWaitingForBrowser);
    connect(signIn_, &SignInView::signInClicked, &flow_, &LoginFlow::_openOAuthLogin);
    connect(signIn_, &SignInView::enterClicked, &flow_, &LoginFlow::_procesarLogin);
    connect(signIn_, &SignInView::otherAccountClicked, &flow_, &LoginFlow::_useOtherAccount);
    connect(signIn_, &SignInView::teamChosen, &flow_, &LoginFlow::_chooseTeam);
    connect(signIn_, &SignInView::helpClicked, this, &LoginPage::_mostrarAyuda);
    connect(signIn_, &SignInView::legalClicked, this, &LoginPage::_mostrarInfoLegal);
    connect(serverSelector_, &ServerSelectorView::searchChanged, &flow_, &LoginFlow::_filterServers);
    connect(serverSelector_, &ServerSelectorView::serverSelected, &flow_, &LoginFlow::_onServerSelected);
    connect(serverSelector_, &ServerSelectorView::reloadClicked, &flow_, &LoginFlow::_loadServers);
    connect(serverSelector_, &ServerSelectorView::logoutClicked, &flow_, &LoginFlow::_logout);
    connect(serverSelector_, &ServerSelectorView::helpClicked, this, &LoginPage::_mostrarAyuda);
    connect(serverSelector_, &ServerSelectorView::legalClicked, this, &LoginPage::_mostrarInfoLegal);
    connect(teamSelector_, &TeamSelectorView::teamChosen, &flow_, &LoginFlow::_chooseTeam);
    connect(teamSelector_, &TeamSelectorView::enterClicked, &flow_, &LoginFlow::_procesarLogin);
    connect(teamSelector_, &TeamSelectorView::otherAccountClicked, &flow_, &LoginFlow::_useOtherAccount);
    connect(teamSelector_, &TeamSelectorView::helpClicked, this, &LoginPage::_mostrarAyuda);
    connect(teamSelector_, &TeamSelectorView::legalClicked, this, &LoginPage::_mostrarInfoLegal);
}

void LoginPage::connectFlow() {
    connect(&flow_, &LoginFlow::changed, this, &LoginPage::redraw);
    connect(&flow_, &LoginFlow::snackRequested, this, &LoginPage::_snack);
    // window() is the top-level window; the backend ignores anything that is not a window.
    connect(&flow_, &LoginFlow::browserOpened, this, [this] { backend_.minimizeWindow(window()); });
    connect(&flow_, &LoginFlow::tokenArrived, this, [this] { backend_.restoreWindow(window()); });
    connect(&flow_, &LoginFlow::blockDetected, this, &LoginPage::showBlockScreen);
    connect(&flow_, &LoginFlow::accessBlocked, this, &LoginPage::showBanScreen);
    connect(&flow_, &LoginFlow::loginSucceeded, this, [this](const QString& userName, const QString& team) {
        if (onLoginSuccess_) onLoginSuccess_(userName, team);
    });
    // The flow hands over a callback that the presenter must run once the changelog is closed; the
    // default backend runs it straight away.
    flow_.setChangelogPresenter([this](std::function<void()> closed) {
        backend_.showChangelogDialog(this, std::move(closed));
    });
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag makes this happen on the first show only; later shows, such as after a restore,
    // leave the window state as it is.
    if (leftOverlayWindow_) return;
    leftOverlayWindow_ = true;
    backend_.leaveFullScreenAndAlwaysOnTop(window());
}

LoginPage::~LoginPage() = default;

QString LoginPage::snackText() const { return snackBar_->text(); }

void LoginPage::_snack(const QString& text) { snackBar_->showMessage(text); }

QUrl LoginPage::backgroundUrl() const { return background_->url(); }

// ---- screens above the views ----

void LoginPage::showBlockScreen() {
    // blockScreen_ is a QPointer, so it is null if the old screen is already gone and the delete
    // does nothing; otherwise the old screen leaves blockHost_'s layout before the new one is
    // added.
    delete blockScreen_;
    // The block detail is read now, when the screen is made; the retry button calls back into the
    // flow.
    blockScreen_ = new LaLigaBlockScreen([this] { flow_.retryAfterBlock(); }, flow_.blockDetail(), deps_.addresses,
                                         deps_.opener, blockHost_);
    blockHost_->layout()->addWidget(blockScreen_);
}

void LoginPage::showBanScreen() {
    // With no block type the string is empty, so both flags below are false and the screen shows
    // neither the global-ban nor the not-in-game case.
    const QString type = backend_.accessBlockType().value_or(QString());
    BanScreen::Params params;
    params.globalBan = type == QLatin1String("banned_global");
    params.notInGame = type == QLatin1String("not_in_game");
    params.message = backend_.accessBlockMessage();
    params.discordCode = backend_.accessBlockDiscordCode();
    // Copied out because params is moved into the BanScreen before the back callback can run.
    const bool global = params.globalBan;
    params.back = [this, global] { closeBanScreen(global); };
    delete banScreen_;
    banScreen_ = new BanScreen(scheduler_, std::move(params), deps_.addresses, deps_.opener, this);
    // The ban screen is a child of the page, not of the stack, sized to the page's current
    // rectangle.
    banScreen_->setGeometry(rect());
    banScreen_->show();
    banScreen_->raise();
    // Raised again after the ban screen so messages still show above it.
    snackBar_->raise();
}

void LoginPage::closeBanScreen(bool globalBan) {
    if (banScreen_) {
        banScreen_->hide();
        banScreen_->deleteLater();  // this runs from inside the screen
    }
    // Cleared whether or not a screen existed; the flow is then told which kind of ban was left.
    banScreen_ = nullptr;
    flow_.leaveBanScreen(globalBan);
}

// Each click makes a new dialog.
void LoginPage::_mostrarAyuda() { (new HelpDialog(deps_.addresses.supportEmail))->openOver(this); }

void LoginPage::_mostrarInfoLegal() { (new LegalInfoDialog(deps_.addresses, deps_.opener))->openOver(this); }

// ---- drawing ----

void LoginPage::redraw() {
    // The flow's state is read once at the top; only the chosen view is filled.
    const View view = flow_.currentView();
    const QString line = flow_.versionLine();
    const std::optional<SessionUser>& sessionUser = flow_.sessionUser();
    const std::optional<QString>& chosenTeam = flow_.chosenTeam();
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
        serverSelector_->setSessionUser(sessionUser);
        // The search field's own text is passed, so the no-match line quotes exactly what the
        // field shows.
        serverSelector_->showServers(flow_.loadingServers(), flow_.allServers(), flow_.shownServers(),
                                     serverSelector_->searchField()->text());
        serverSelector_->setVersionLine(line);
        views_->setCurrentWidget(serverSelector_);
        break;
    case View::TeamSelector:
        teamSelector_->setSessionUser(sessionUser, flow_.userNameField());
        teamSelector_->setServerName(flow_.serverName());
        teamSelector_->setChosenTeam(chosenTeam);
        teamSelector_->setVersionLine(line);
        views_->setCurrentWidget(teamSelector_);
        break;
    case View::SignIn:
        signIn_->setBanner(QUrl(deps_.addresses.loginBannerUrl));
        signIn_->setSessionUser(sessionUser);
        signIn_->setChosenTeam(chosenTeam);
        signIn_->setVersionLine(line);
        views_->setCurrentWidget(signIn_);
        break;
    }

    // The banner under a black veil; a chosen team's logo in the team views.
    const bool teamView = view == View::TeamSelector || (view == View::SignIn && sessionUser);
    const bool lighterVeil = view == View::TeamSelector || view == View::SignIn;
    // Hidden on the network block so the block screen does not sit over the banner.
    background_->setVisible(view != View::NetworkBlocked);
    background_->setUrl(teamView && chosenTeam ? deps_.addresses.teamLogo(*chosenTeam)
                                                : QUrl(deps_.addresses.loginBannerUrl));
    // Alpha 140 of 255 is about 55 % black over the team views, 179 is about 70 % elsewhere.
    background_->setVeil(QColor(0, 0, 0, lighterVeil ? 140 : 179));
}

}  // namespace kaleidra
