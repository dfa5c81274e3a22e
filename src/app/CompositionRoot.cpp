/*
 * Builds and owns the service graph of one window. The constructor makes the scheduler, network
 * access, HTTP client, single-instance guard, preferences, settings, themes and media loader.
 * Every other service is made by its accessor on first call and cached in a member. Accessors call
 * each other for their dependencies, so asking for one service can make a chain of others; for
 * example, loginBackend() also makes the session, servers, block detection and network controller.
 * Most services get this object as their QObject parent, and many others sit in unique_ptr
 * members. The destructor deletes services before the objects they use.
 */
#include "CompositionRoot.h"

#include "SingleInstanceGuard.h"
#include "core/account/DeepLinkService.h"
#include "core/account/LaLigaBlockService.h"
#include "core/account/ServerService.h"
#include "core/account/SessionService.h"
#include "core/chat/SettingsChangedNotifier.h"
#include "core/common/QtScheduler.h"
#include "core/http/HttpClient.h"
#include "core/ipc/LocalWindowServer.h"
#include "core/ipc/WindowProcessLauncher.h"
#include "core/mainwindow/MainWindowCommandHandler.h"
#include "core/mainwindow/SettingsWindowHelper.h"
#include "core/net/NetworkController.h"
#include "core/overlay/KeybindService.h"
#include "core/report/ErrorReporter.h"
#include "core/selftest/SelfTestSteps.h"
#include "core/settings/FilePreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/theme/ThemeService.h"
#include "core/update/UpdateService.h"
#include "core/voice/AudioService.h"
#include "core/voice/LiveKitVoiceService.h"
#include "core/voice/SelectionVoiceDevices.h"
#include "core/voice/VoiceDeviceSelection.h"
#include "core/voice/MicTestSession.h"
#include "core/voice/NotificationSoundService.h"
#include "kaleidra/BuildConfig.h"
#include "media/LazyMedia.h"
#include "media/MediaLoader.h"
#include "platform/PlatformFactory.h"
#include "platform/UpdatePlatform.h"
#include "platform/audio/AudioSystem.h"
#include "platform/overlay/OverlayPlatform.h"
#include "ui/entry/ServiceLoginBackend.h"
#include "ui/style/ImageLoader.h"
#include "ui/update/UpdateDialogs.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace kaleidra {

// Members are initialised in the order they are declared in the header, not the order written
// here. That order is what lets http_ use network_ and scheduler_, and lets settings_ and themes_
// use preferences_, so reordering the declarations would hand them unmade objects.
CompositionRoot::CompositionRoot(QObject* parent)
    : QObject(parent),
      scheduler_(new QtScheduler(this)),
      network_(new QNetworkAccessManager(this)),
      http_(new HttpClient(network_, scheduler_, this)),
      singleInstance_(new SingleInstanceGuard(this)),
      preferences_(std::make_unique<FilePreferencesStore>()),
      settings_(std::make_unique<SettingsService>(preferences_.get())),
      themes_(new ThemeService(preferences_.get(), *scheduler_, this)),
      settingsChanged_(std::make_unique<SettingsChangedNotifier>()),
      media_(std::make_unique<MediaLoader>(MediaLoader::fromLibrary(MediaLoader::defaultDirectory()))) {}

// After this body, the unique_ptr members are destroyed in reverse declaration order, and only
// then does ~QObject delete the remaining children. A child that uses a unique_ptr-held object,
// such as preferences_, must therefore be deleted here. Deleting a child removes it from the
// parent's list, so it is not deleted twice.
CompositionRoot::~CompositionRoot() {
    // Clears the global instance only if it is this object's reporter, so a reporter registered
    // elsewhere stays in place.
    if (ErrorReporter::instance() == errorReporter_) ErrorReporter::setInstance(nullptr);
    // The handler and the opener use the services below; the server uses the launcher.
    delete mainWindowCommands_;
    delete settingsWindowHelper_;
    delete windowServer_;
    delete voice_;  // before the rooms and devices it uses
    // The login backend was built from the session, servers, block detection and network
    // controller, which are deleted after it.
    loginBackend_.reset();
    // The hotkeys go before the platform objects they are registered with.
    delete keybinds_;
    // The key bindings service was given the overlay's hotkeys pointer, so it must already be gone
    // here.
    overlay_.reset();
    // It cancels its timers when it goes: before the scheduler, which is an earlier child.
    delete networkController_;
    // These read the preferences store: let them go before the store does.
    delete deepLinks_;
    delete servers_;
    delete session_;
    delete themes_;
}

// Idempotent: only the first call builds and registers the reporter, and later calls return the
// same one. flushOutbox() then sends reports stored under the app-local data directory's reports
// folder on an earlier run.
ErrorReporter& CompositionRoot::initErrorReporting() {
    if (!errorReporter_) {
        ErrorReporterOptions options;
        options.dsn = QString::fromUtf8(build::kSentryDsn);
        options.environment = QStringLiteral("production");
        options.tracesSampleRate = 0.2;
        options.release = QString::fromUtf8(build::kAppVersion);
        options.outboxDirectory =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/reports");
        errorReporter_ = new ErrorReporter(options, http_, this);
        // Registered globally so that ErrorFrame::reportUncaught and the destructor's check can
        // find it.
        ErrorReporter::setInstance(errorReporter_);
        errorReporter_->flushOutbox();
    }
    return *errorReporter_;
}

NetworkController& CompositionRoot::networkController() {
    if (!networkController_) {
        networkController_ = new NetworkController(*scheduler_, backendBaseUrl(), this);
    }
    return *networkController_;
}

SessionService& CompositionRoot::session() {
    if (!session_) {
        // The data protector is made together with the session and only here, so it exists exactly
        // when the session does.
        dataProtector_ = platform::createDataProtector(this);
        session_ = new SessionService(preferences_.get(), dataProtector_, http_, backendBaseUrl(), this);
    }
    return *session_;
}

ServerService& CompositionRoot::servers() {
    if (!servers_) {
        // Calls session(), so asking for servers first also makes the session and its data
        // protector.
        servers_ = new ServerService(&session(), http_, this);
    }
    return *servers_;
}

LaLigaBlockService& CompositionRoot::blockDetection() {
    if (!blockDetection_) {
        blockDetection_ =
            new LaLigaBlockService(http_, backendBaseUrl(), QUrl(QString::fromUtf8(build::kBlockProbeUrl)), this);
    }
    return *blockDetection_;
}

DeepLinkService& CompositionRoot::deepLinks() {
    if (!deepLinks_) {
        deepLinkSource_ = platform::createDeepLinkSource(this);
        // Also makes the session if it does not exist yet.
        deepLinks_ = new DeepLinkService(&session(), deepLinkSource_, this);
    }
    return *deepLinks_;
}

LoginBackend& CompositionRoot::loginBackend() {
    if (!loginBackend_) {
        ServiceLoginBackend::ChangelogHooks changelog;
        // The changelog hooks call updates() only when they run, so the update service is made on
        // the first hook call, not when the login backend is built.
        changelog.shouldShowChangelog = [this](QObject* context, std::function<void(bool)> done) {
            updates().shouldShowChangelog(context, std::move(done));
        };
        changelog.showChangelogDialog = [this](QWidget* anchor, std::function<void()> closed) {
            updates().showChangelogDialog(anchor, std::move(closed));
        };
        changelog.markVersionSeen = [this] { updates().markVersionSeen(); };
        // Each argument is an accessor, so building the login backend makes all of these services
        // if they are missing.
        loginBackend_ = std::make_unique<ServiceLoginBackend>(session(), servers(), blockDetection(),
                                                              networkController(), *scheduler_, systemUrlOpener(),
                                                              std::move(changelog));
    }
    return *loginBackend_;
}

ImageLoader& CompositionRoot::images() {
    if (!images_) {
        images_ = new ImageLoader(
            http_, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images"), this);
    }
    return *images_;
}

DesktopNotifier& CompositionRoot::desktopNotifier() {
    if (!desktopNotifier_) desktopNotifier_ = platform::createDesktopNotifier(QStringLiteral("Overlay"), this);
    return *desktopNotifier_;
}

AudioSystem& CompositionRoot::audioSystem() {
    // The audio system is lazy over media_, so the media module is loaded only when audio is first
    // used, not here.
    if (!audioSystem_) audioSystem_ = new LazyAudioSystem(*media_, this);
    return *audioSystem_;
}

AudioService& CompositionRoot::audioService() {
    if (!audioService_) audioService_ = new AudioService(&audioSystem(), this);
    return *audioService_;
}

NotificationSoundService& CompositionRoot::notificationSounds() {
    if (!sounds_) {
        soundPlayer_ = std::make_unique<LazySoundPlayer>(*media_);
        // A per-user directory: the sounds' fixed names never land in a shared /tmp.
        QString temp = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        // Falls back to the temp directory when the platform reports no runtime directory, which
        // shows up as an empty string.
        if (temp.isEmpty()) temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        sounds_ = std::make_unique<NotificationSoundService>(
            *soundPlayer_, NotificationSoundService::defaultAssetDirectory(), temp);
    }
    return *sounds_;
}

MicTestSession& CompositionRoot::micTests() {
    if (!micTests_) micTests_ = new MicTestSession(audioSystem(), *scheduler_, this);
    return *micTests_;
}

UpdateService& CompositionRoot::updates() {
    if (!updates_) {
        UpdateService::Deps deps;
        deps.http = http_;
        deps.scheduler = scheduler_;
        deps.settings = settings_.get();
        deps.baseUrl = backendBaseUrl();
        // Always yields a value, the build's version string.
        deps.appVersion = [] { return std::optional<QString>(QString::fromUtf8(build::kAppVersion)); };
        deps.tempDir = QDir::tempPath();
        deps.prompts = new UpdateDialogs(*scheduler_, this);
        deps.verifier = platform::createArtefactVerifier(this);
        deps.launcher = platform::createInstallerLauncher(this);
        deps.exit = platform::createProcessExit(this);
        updates_ = new UpdateService(std::move(deps), this);
    }
    return *updates_;
}

OverlayPlatform& CompositionRoot::overlay(QWidget* hostWindow) {
    // Only the first call's hostWindow is used; later calls return the existing overlay and ignore
    // the argument.
    if (!overlay_) overlay_ = platform::createOverlayPlatform(hostWindow);
    return *overlay_;
}

KeybindService& CompositionRoot::keybinds() {
    if (!keybinds_) {
        // The hotkeys are taken once, at creation. If keybinds() runs before overlay(), the
        // service keeps a null hotkeys pointer, so overlay() must be called first for global
        // hotkeys to work.
        keybinds_ = new KeybindService(*settings_, overlay_ ? overlay_->hotkeys.get() : nullptr, this);
    }
    return *keybinds_;
}

LiveKitVoiceService& CompositionRoot::voice() {
    if (!voice_) {
        voiceSelection_ = new VoiceDeviceSelection(audioSystem(), this);
        voiceDevices_ = std::make_unique<SelectionVoiceDevices>(audioSystem(), *voiceSelection_);
        voiceRooms_ = std::make_unique<LazyVoiceRooms>(*media_, scheduler_);
        // The token lambda reads the controller at call time, so the voice service always sees the
        // current token. The controller outlives the voice service because the destructor deletes
        // voice_ first.
        NetworkController* net = &networkController();
        voice_ = new LiveKitVoiceService({scheduler_, http_, settings_.get(), voiceRooms_.get(), voiceDevices_.get(),
                                          backendBaseUrl(), [net] { return net->token(); }});
    }
    return *voice_;
}

LocalWindowServer& CompositionRoot::windowServer() {
    if (!windowServer_) {
        windowLauncher_ = std::make_unique<DetachedWindowLauncher>();
        windowServer_ = new LocalWindowServer(*scheduler_, *windowLauncher_, this);
        // Starts listening once, when the server is made; later calls return the same listening
        // server.
        windowServer_->listen();
    }
    return *windowServer_;
}

SettingsWindowHelper& CompositionRoot::settingsWindowHelper() {
    if (!settingsWindowHelper_) {
        auto primarySize = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            // Returns an empty QSize when there is no primary screen.
            return screen ? screen->size() : QSize();
        };
        settingsWindowHelper_ = new SettingsWindowHelper(
            {windowServer(), windowServer(), audioService(), *settings_, *scheduler_, primarySize,
             [this] { return !overlay_ || !overlay_->hotkeys || overlay_->hotkeys->supported(); }},
            this);
    }
    return *settingsWindowHelper_;
}

MainWindowCommandHandler& CompositionRoot::mainWindowCommands() {
    if (!mainWindowCommands_) {
        // voice() runs first, which also guarantees that voiceRooms_ exists before
        // selfTestServices reads it.
        LiveKitVoiceService* voiceService = &voice();
        MainWindowCommandHandler::Services services{
            windowServer(), *themes_, *settings_, *settingsChanged_, micTests(), keybinds(),
            [voiceService](auto done) {
                // The first argument is passed as nullptr, and the callback only forwards the
                // optional error text to done.
                voiceService->emergencyAudioReset(nullptr, [done](const std::optional<QString>& error) { done(error); });
            },
            [voiceService](auto done) { voiceService->runDeviceDiagnostics(std::move(done)); }};
        // Builds fresh self-test services for each connection test, so each test reads the
        // settings current at that moment.
        services.makeConnectionTest = [this, voiceService](QObject* parent) {
            return createConnectionSelfTest(selfTestServices(*voiceService), parent);
        };
        mainWindowCommands_ = new MainWindowCommandHandler(std::move(services), this);
    }
    return *mainWindowCommands_;
}

// Requires voice() to have run, because services.rooms reads voiceRooms_, which only voice()
// creates.
SelfTestServices CompositionRoot::selfTestServices(LiveKitVoiceService& voiceService) {
    notificationSounds();  // makes the sound player without loading the media module
    NetworkController* net = &networkController();
    SelfTestServices services;
    services.scheduler = scheduler_;
    services.http = http_;
    services.block = &blockDetection();
    services.backendUrl = backendBaseUrl();
    // Returns nullopt unless the token, the server id and the team are all set; otherwise it
    // copies all three at call time.
    services.credentials = [net]() -> std::optional<SelfTestCredentials> {
        if (!net->token() || !net->serverId() || !net->team()) return std::nullopt;
        return SelfTestCredentials{*net->token(), *net->serverId(), *net->team()};
    };
    services.rooms = voiceRooms_.get();
    // forceRelay is read once, when these services are built, whereas savedMicName is read each
    // time it is called.
    services.forceRelay = settings_->getForceRelay();
    services.liveNetwork = net;
    // Captures the voice service by reference, so it must outlive the test; here the root owns it.
    services.liveVoiceConnected = [&voiceService] { return voiceService.isConnected(); };
    services.audio = &audioSystem();
    services.savedMicName = [this] { return settings_->getSelectedMicDeviceName(); };
    services.sounds = soundPlayer_.get();
    return services;
}

// Not cached: each caller reads the environment again, so a service picks up the value current at
// its creation. If the variable is unset or empty, the build-time URL is used.
QString CompositionRoot::backendBaseUrl() {
    const QString fromEnvironment = qEnvironmentVariable("KALEIDRA_BACKEND_URL");
    return fromEnvironment.isEmpty() ? QString::fromUtf8(build::kBackendUrl) : fromEnvironment;
}

}  // namespace kaleidra
