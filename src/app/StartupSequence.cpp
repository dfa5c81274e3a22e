/*
 * Runs process start-up and decides which window this process hosts. A "multi_window" launch of
 * type "settings" becomes a settings window that talks to the main window over a local channel.
 * Otherwise the process exits if another copy holds the single-instance port. If not, it installs
 * crash reporting and starts the main window only from the deep-link service's callback. Most
 * steps that touch hostWindow_, a QPointer, return early when it is null.
 */
#include "StartupSequence.h"

#include "CompositionRoot.h"
#include "core/voice/LiveKitVoiceService.h"
#include "ErrorFrame.h"
#include "SettingsWindowArguments.h"
#include "SingleInstanceGuard.h"
#include "core/common/Logger.h"
#include "core/common/QtScheduler.h"
#include "core/ipc/LocalWindowClient.h"
#include "core/ipc/LocalWindowServer.h"
#include "core/mainwindow/MainWindowCommandHandler.h"
#include "core/mainwindow/SettingsWindowHelper.h"
#include "core/overlay/KeybindService.h"
#include "SettingsWindowContent.h"
#include "core/net/NetworkController.h"
#include "core/report/ErrorReporter.h"
#include "core/theme/ThemeService.h"
#include "core/update/UpdateService.h"
#include "kaleidra/BuildConfig.h"
#include "core/account/DeepLinkService.h"
#include "core/voice/NotificationSoundService.h"
#include "NavigatorChatHost.h"
#include "OverlayStartup.h"
#include "platform/overlay/OverlayPlatform.h"
#include "VornOverlayApp.h"
#include "ui/chat/OverlayChatPage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace kaleidra {

namespace {
// Formats the list as "[a, b]"; an empty list gives "[]".
QString listText(const QStringList& items) {
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Every Qt message goes to the Logger. A fatal one is also reported with the current stack trace,
// and the log is flushed before the abort so the last lines are kept.
void fatalAwareMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    Logger::print(message);
    if (type == QtFatalMsg) {
        if (ErrorReporter* reporter = ErrorReporter::instance()) {
            reporter->captureFatal(message, ErrorFrame::currentStackTrace());
        }
        Logger::flush();
        std::abort();
    }
}

}  // namespace

StartupSequence::StartupSequence(CompositionRoot& root, QWidget* hostWindow, QObject* parent)
    : QObject(parent), root_(root), hostWindow_(hostWindow) {}

StartupSequence::~StartupSequence() = default;

std::optional<int> StartupSequence::realMain(const QStringList& args) {
    klog(QStringLiteral("[Main] Command line args: ") + listText(withoutQueries(args)));

    if (SettingsWindowArguments::isSettingsWindowLaunch(args)) {
        QString error;
        const auto arguments = SettingsWindowArguments::parse(args, &error);
        // Malformed settings-window arguments end start-up with an exception instead of falling
        // through to the main window.
        if (!arguments) throw std::runtime_error(error.toStdString());
        // A "multi_window" launch of any other type falls through and starts as a main window,
        // subject to the single-instance check.
        if (arguments->type == QLatin1String("settings")) {
            runSettingsWindow(*arguments);
            return std::nullopt;
        }
    }

    // Returning 0 quietly ends this second copy, and the first copy keeps the port.
    if (root_.singleInstance().isAnotherInstanceRunning(SingleInstanceGuard::configuredPort())) return 0;

    // Crash reporting is installed only in a main-window process, after the single-instance check.
    initErrorReporting();
    // Must precede the native window: the overlay shows the game through it.
    if (hostWindow_) hostWindow_->setAttribute(Qt::WA_TranslucentBackground);
    // The UI toolkit and window management are Qt's, already up: the host made the application object.
    DeepLinkService& deepLinks = root_.deepLinks();
    // startMainWindow runs only from the success callback after the command-line deep links have
    // been checked; the error callback only logs.
    deepLinks.initialize(this, [this, args, &deepLinks] {
        deepLinks.handleCommandLineArgs(
            args, this, [this] { startMainWindow(); },
            [](const QString& error) { klog(QStringLiteral("[DeepLink] Error checking command line args: ") + error); });
    });
    // nullopt keeps the event loop running while the deep-link check finishes.
    return std::nullopt;
}

void StartupSequence::startMainWindow() {
    // The window is placed and the overlay started before the services start, and
    // runApplicationRoot comes last because it picks up the overlay objects through overlayIfMade.
    prepareMainWindow();
    startOverlay();
    // No sign-in here: the login page authenticates once the player has chosen.
    root_.networkController().connect();
    root_.themes().initialize();
    overlaystartup::initializeKeybinds(root_.keybinds());
    // The settings window's commands are answered from here on.
    root_.mainWindowCommands().install();
    runApplicationRoot();
}

void StartupSequence::startOverlay() {
    if (!hostWindow_) return;
    OverlayPlatform& overlay = root_.overlay(hostWindow_);
    overlaystartup::startWatchdog(root_.scheduler(), *overlay.window, this);
    overlaystartup::checkSupport(*overlay.permissions);
}

void StartupSequence::runSettingsWindow(const SettingsWindowArguments& arguments) {
    if (!hostWindow_) return;
    // The main window places and names it too; doing it first spares a visible jump.
    const QSize primary = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    hostWindow_->setGeometry(SettingsWindowHelper::centredFrame(primary));
    hostWindow_->setWindowTitle(QStringLiteral("Configuración - Overlay"));

    // The surface is kept for the life of this object and handed to the channel, which applies the
    // main window's window requests through it.
    windowSurface_ = std::make_unique<HostWindowSurface>(hostWindow_);
    // The channel is a child of this object, which deletes it.
    auto* channel = new LocalWindowClient(root_.scheduler(), arguments.windowId, windowSurface_.get(), this);
    // Without the main window there is nothing to set: the window goes with it.
    channel->setLostHandler([] {
        klog(QStringLiteral("[Settings] Main window gone, closing"));
        QCoreApplication::quit();
    });
    // Keybind changes made in this process are sent to the main window as "update_keybind" calls,
    // and done receives the outcome's error.
    root_.keybinds().setMainWindowUpdate([channel](QObject* context, std::function<void(std::optional<QString>)> done) {
        channel->invokeMethod(kMainWindowId, QStringLiteral("update_keybind"), QString(), context,
                              [done](WindowCallOutcome outcome) { done(outcome.error); });
    });
    // The main window's socket name is read from the environment variable whose name
    // LocalWindowServer::socketVariable() gives.
    channel->connectTo(qEnvironmentVariable(qPrintable(LocalWindowServer::socketVariable())));
    buildSettingsWindowContent(hostWindow_, *channel, arguments, root_);
}

void StartupSequence::initErrorReporting() {
    ErrorReporter& reporter = root_.initErrorReporting();
    // The reporter is initialised first, so a fatal message can already be captured through
    // ErrorReporter::instance().
    qInstallMessageHandler(fatalAwareMessageHandler);
    // When an exception is active, its text and type are described; otherwise the text stays
    // "std::terminate". The text is logged with the stack trace, reported, and the log flushed
    // before aborting.
    std::set_terminate([] {
        QString type = QStringLiteral("terminate");
        QString text = QStringLiteral("std::terminate");
        if (std::current_exception()) text = ErrorFrame::currentExceptionText(&type);
        const QString trace = ErrorFrame::currentStackTrace();
        klog(ErrorFrame::describe(text, trace));
        if (ErrorReporter* r = ErrorReporter::instance()) r->captureFatal(text, trace);
        Logger::flush();
        std::abort();
    });
    if (reporter.enabled()) klog(QStringLiteral("[Main] Sentry/GlitchTip initialized"));
}

void StartupSequence::prepareMainWindow() {
    if (!hostWindow_) return;
    QWidget* window = hostWindow_;
    window->setWindowTitle(QStringLiteral("tessarine"));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window on the primary screen's available area before it is shown; this is
        // skipped when there is no screen.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Not awaited: once the window is ready it is shown maximised and focused.
    QTimer::singleShot(0, window, [window] {
        window->showMaximized();
        window->raise();
        window->activateWindow();
    });
}

void StartupSequence::runApplicationRoot() {
    if (!hostWindow_) return;
    VornOverlayApp::Services services;
    services.scheduler = &root_.scheduler();
    services.preferences = &root_.preferences();
    services.themes = &root_.themes();
    services.network = &root_.networkController();
    services.loginBackend = &root_.loginBackend();
    services.images = &root_.images();
    services.sounds = &root_.notificationSounds();
    // The update hooks capture this and call root_'s update service only when VornOverlayApp
    // invokes them.
    services.update.checkForUpdates = [this](QObject* context, std::function<void(bool)> done) {
        root_.updates().checkForUpdates(context, std::move(done));
    };
    services.update.showUpdateDialog = [this](QWidget* anchor, std::function<void()> closed) {
        root_.updates().showUpdateDialog(anchor, std::move(closed));
    };
    // overlayIfMade is null when startOverlay made nothing; the overlay fields then stay null and
    // the chat page opens in a normal window.
    OverlayPlatform* overlay = root_.overlayIfMade();
    if (overlay) {
        services.overlayWindow = overlay->window.get();
        services.inputPassthrough = overlay->passthrough.get();
    }

    auto* layout = new QVBoxLayout(hostWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* app = new VornOverlayApp(std::move(services), hostWindow_);
    layout->addWidget(app);

    Navigator* navigator = app->navigator();
    DesktopNotifier* notifier = &root_.desktopNotifier();
    // The chat host gets the same overlay pointers as the app, or nulls.
    chatHost_ = std::make_unique<NavigatorChatHost>(navigator, root_.scheduler(),
                                                    overlay ? overlay->window.get() : nullptr,
                                                    overlay ? overlay->passthrough.get() : nullptr);
    // Each chat page is built from root_'s services. The thumbnail address comes from
    // KALEIDRA_THUMBNAILS_URL, falling back to the built-in build::kThumbnailsUrl.
    navigator->setChatPageFactory([this, notifier](const ChatPageArgs& args) -> QWidget* {
        OverlayChatState::Services state{root_.scheduler(),     root_.networkController(),
                                         &root_.settings(),     &root_.voice(),
                                         &root_.notificationSounds(), notifier,
                                         &root_.settingsChanged(), &root_.http(),
                                         CompositionRoot::backendBaseUrl(),
                                         qEnvironmentVariable("KALEIDRA_THUMBNAILS_URL",
                                                              QString::fromUtf8(build::kThumbnailsUrl))};
        OverlayChatPage::Services services{state, root_.themes(), &root_.images()};
        OverlayChatPage::Params params{args.userName, args.team, args.onSceneChanged};
        ChatOverlay overlay{args.overlayWindow, args.inputPassthrough, &root_.keybinds()};
        auto* page = new OverlayChatPage(services, params, chatHost_.get(), overlay);
        // The connection's context is the page, so a request opens the settings window only while
        // the page exists, and the page is told when that window is done.
        QObject::connect(page, &OverlayChatPage::settingsWindowRequested, page, [this, page] {
            root_.settingsWindowHelper().open(page, [page] { page->settingsWindowDone(); });
        });
        return page;
    });
}

}  // namespace kaleidra
