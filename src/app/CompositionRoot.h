#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QWidget;

namespace kaleidra {

class AudioService;
class AudioSystem;
class DataProtector;
class DeepLinkService;
class DeepLinkSource;
class DesktopNotifier;
class ErrorReporter;
class HttpClient;
class ImageLoader;
class KeybindService;
class LaLigaBlockService;
class LiveKitVoiceService;
class LoginBackend;
class MediaLoader;
class LocalWindowServer;
class MainWindowCommandHandler;
class MicTestSession;
class NetworkController;
class NotificationSoundService;
class PreferencesStore;
class QtScheduler;
class ServerService;
class SessionService;
class SettingsChangedNotifier;
class SettingsService;
class SettingsWindowHelper;
class WindowProcessLauncher;
class SingleInstanceGuard;
class SoundPlayer;
class ThemeService;
class UpdateService;
struct OverlayPlatform;
struct SelfTestServices;
class VoiceDeviceSelection;
class VoiceDevices;
class VoiceRoomFactory;

// Makes the services of one window and hands them to whoever needs them; only the
// error reporter is also registered for the crash hooks. Everything it makes lives
// as long as it.
class CompositionRoot : public QObject {
    Q_OBJECT
public:
    explicit CompositionRoot(QObject* parent = nullptr);
    ~CompositionRoot() override;

    QtScheduler& scheduler() { return *scheduler_; }
    QNetworkAccessManager& network() { return *network_; }
    HttpClient& http() { return *http_; }
    SingleInstanceGuard& singleInstance() { return *singleInstance_; }
    PreferencesStore& preferences() { return *preferences_; }
    SettingsService& settings() { return *settings_; }
    ThemeService& themes() { return *themes_; }
    // The /me and /do lists the settings window sent last; the chat pages listen to it.
    SettingsChangedNotifier& settingsChanged() { return *settingsChanged_; }

    // Error reporting with the build's DSN; off when none is configured.
    ErrorReporter& initErrorReporting();

    // Made on first use: the settings window's process needs none of these.
    NetworkController& networkController();
    SessionService& session();
    ServerService& servers();
    LaLigaBlockService& blockDetection();
    DeepLinkService& deepLinks();
    LoginBackend& loginBackend();
    ImageLoader& images();
    DesktopNotifier& desktopNotifier();
    // Audio: the platform's devices, the window's device lists, the chat's sounds
    // (extracted on the chat page's initialize()), the microphone test's handler.
    AudioSystem& audioSystem();
    AudioService& audioService();
    NotificationSoundService& notificationSounds();
    MicTestSession& micTests();
    // Version check, changelog and installs, with the widget dialogs.
    UpdateService& updates();
    // The overlay window over `hostWindow`, its pass-through, support check and
    // global hotkeys; made once, on the first call.
    OverlayPlatform& overlay(QWidget* hostWindow);
    // Null until overlay() made them.
    OverlayPlatform* overlayIfMade() const { return overlay_.get(); }
    KeybindService& keybinds();
    // The scene's voice room (LiveKit on GStreamer, from the media module).
    LiveKitVoiceService& voice();
    // The main window's end of the inter-window calls (listening once made), the
    // settings window's opener and the handler of its commands.
    LocalWindowServer& windowServer();
    SettingsWindowHelper& settingsWindowHelper();
    MainWindowCommandHandler& mainWindowCommands();

    // The backend base URL: the build-time setting unless KALEIDRA_BACKEND_URL overrides it.
    static QString backendBaseUrl();

private:
    // What the connection check runs with: this window's services and its live session.
    SelfTestServices selfTestServices(LiveKitVoiceService& voiceService);

    QtScheduler* scheduler_;
    QNetworkAccessManager* network_;
    HttpClient* http_;
    SingleInstanceGuard* singleInstance_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<SettingsService> settings_;
    ThemeService* themes_;
    std::unique_ptr<SettingsChangedNotifier> settingsChanged_;
    // GStreamer and WebRTC, loaded the first time a sound, a device list or a call needs them.
    std::unique_ptr<MediaLoader> media_;
    ErrorReporter* errorReporter_ = nullptr;
    NetworkController* networkController_ = nullptr;
    DataProtector* dataProtector_ = nullptr;
    SessionService* session_ = nullptr;
    ServerService* servers_ = nullptr;
    LaLigaBlockService* blockDetection_ = nullptr;
    DeepLinkSource* deepLinkSource_ = nullptr;
    DeepLinkService* deepLinks_ = nullptr;
    std::unique_ptr<LoginBackend> loginBackend_;
    ImageLoader* images_ = nullptr;
    DesktopNotifier* desktopNotifier_ = nullptr;
    AudioSystem* audioSystem_ = nullptr;
    AudioService* audioService_ = nullptr;
    std::unique_ptr<SoundPlayer> soundPlayer_;
    std::unique_ptr<NotificationSoundService> sounds_;
    MicTestSession* micTests_ = nullptr;
    UpdateService* updates_ = nullptr;
    std::unique_ptr<OverlayPlatform> overlay_;
    KeybindService* keybinds_ = nullptr;
    VoiceDeviceSelection* voiceSelection_ = nullptr;
    std::unique_ptr<VoiceDevices> voiceDevices_;
    std::unique_ptr<VoiceRoomFactory> voiceRooms_;
    LiveKitVoiceService* voice_ = nullptr;
    std::unique_ptr<WindowProcessLauncher> windowLauncher_;
    LocalWindowServer* windowServer_ = nullptr;
    SettingsWindowHelper* settingsWindowHelper_ = nullptr;
    MainWindowCommandHandler* mainWindowCommands_ = nullptr;
};

}  // namespace kaleidra
