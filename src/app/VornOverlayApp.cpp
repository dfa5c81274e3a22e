/*
 * Builds the main window's root widget. It sets the application-wide style, fonts and a fixed US
 * English locale, and wraps the Navigator in the announcement layer. The navigator starts on a
 * spinner. The asynchronous age check then replaces the whole stack with the login page or the age
 * page. A sign-in switches into overlay mode and puts the chat page in place of the login page. An
 * update check runs once after kUpdateCheckDelay.
 */
#include "VornOverlayApp.h"

#include "ErrorFrame.h"
#include "core/common/Logger.h"
#include "core/overlay/OverlaySequence.h"
#include "core/settings/PreferencesStore.h"
#include "ui/entry/GlobalAnnouncementOverlay.h"
#include "ui/entry/LoginPage.h"
#include "ui/style/Fonts.h"
#include "ui/style/MenuButton.h"
#include "ui/style/Spinner.h"
#include "ui/style/WindowLook.h"

#include <QApplication>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// The page shown until the age flag has been read.
QWidget* spinnerPage() {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("startSpinner"));
    auto* layout = new QVBoxLayout(page);
    auto* spinner = new Spinner(page, 40);
    spinner->setColor(Qt::white);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}
}  // namespace

VornOverlayApp::VornOverlayApp(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("vornOverlayApp"));
    // The palette carries the theme; Fusion draws every control from the palette.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    Fonts::applyToApplication();
    MenuButton::installAccessibility();
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setAttribute(Qt::WA_TranslucentBackground);  // the game shows through the page background
    window()->setWindowTitle(QStringLiteral("Overlay"));

    navigator_ = new Navigator();
    // Both the login factory and the sign-in handler lead back to onSignedIn, so every login page
    // the navigator builds ends in the same sign-in path.
    navigator_->setLoginPageFactory([this](Navigator::LoginSuccess done) { return newLoginPage(std::move(done)); });
    navigator_->setSignInHandler([this](const QString& user, const QString& team) { onSignedIn(user, team); });
    // The announcement layer wraps the navigator and is the only widget in this layout.
    layer_ = new GlobalAnnouncementOverlay(*services_.network, *services_.scheduler, services_.sounds, navigator_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(layer_);
    look_ = new WindowLook(*services_.themes, *services_.scheduler, this);

    // ageVerified_ is still unset here, so the first page is the spinner until the check below
    // answers.
    navigator_->push(_buildHome());
    _checkAgeVerification();
    _checkForUpdates();
}

VornOverlayApp::~VornOverlayApp() = default;

void VornOverlayApp::_checkAgeVerification() {
    // replaceAll drops the spinner and the rest of the stack in favour of the page that matches
    // the stored answer.
    AgeVerificationPage::hasVerifiedAge(*services_.preferences, this, [this](bool verified) {
        ageVerified_ = verified;
        navigator_->replaceAll(_buildHome());
    });
}

void VornOverlayApp::_checkForUpdates() {
    // Runs once after kUpdateCheckDelay (2000 ms), bound to this widget; with no checkForUpdates
    // hook, nothing is checked.
    services_.scheduler->singleShot(kUpdateCheckDelay, this, [this] {
        if (!services_.update.checkForUpdates) return;
        services_.update.checkForUpdates(this, [this](bool available) {
            // The dialog opens only when an update is available and the navigator and hook still
            // exist; its close callback does nothing.
            if (!available || !navigator_ || !services_.update.showUpdateDialog) return;
            services_.update.showUpdateDialog(navigator_, [] {});
        });
    });
}

QWidget* VornOverlayApp::_buildHome() {
    // Not read yet gives the spinner, true gives the login page, and false gives the age page.
    if (!ageVerified_) return spinnerPage();
    if (*ageVerified_) return newLoginPage([this](const QString& user, const QString& team) { onSignedIn(user, team); });
    // Confirming sets ageVerified_ to true and rebuilds the home page, which is then the login
    // page.
    return new AgeVerificationPage(
        *services_.preferences,
        [this] {
            ageVerified_ = true;
            navigator_->replaceAll(_buildHome());
        },
        nullptr, services_.exitProcess);
}

QWidget* VornOverlayApp::newLoginPage(Navigator::LoginSuccess onLoginSuccess) {
    LoginPage::Deps deps;
    deps.backend = services_.loginBackend;
    deps.scheduler = services_.scheduler;
    deps.images = services_.images;
    deps.addresses = services_.addresses;
    deps.opener = services_.opener;
    // The deps are taken from services_, so images may be null here too.
    return new LoginPage(std::move(deps), std::move(onLoginSuccess));
}

void VornOverlayApp::onSignedIn(const QString& userName, const QString& team) {
    // The overlay is enabled before the chat page is built.
    switchToOverlay();
    ChatPageArgs args;
    args.overlayWindow = services_.overlayWindow;
    args.inputPassthrough = services_.inputPassthrough;
    args.userName = userName;
    args.team = team;
    args.onSceneChanged = [](const QString& sceneId) { klog(QStringLiteral("Escena local cambiada a: ") + sceneId); };
    // The login page on top of the stack is swapped for the chat page.
    navigator_->replaceTop(navigator_->makeChatPage(args));
}

// A failure here is only logged: the chat page opens anyway, in a normal window.
void VornOverlayApp::switchToOverlay() {
    // Both pointers may be null when start-up made no overlay; enable returns an error text or
    // nullopt.
    const auto error = overlaysequence::enable(services_.overlayWindow, services_.inputPassthrough,
                                               overlaysequence::After::SignIn);
    if (error) {
        klog(QStringLiteral("Error al activar overlay tras login: ") + *error + QLatin1Char('\n') +
             ErrorFrame::currentStackTrace());
    }
}

}  // namespace kaleidra
