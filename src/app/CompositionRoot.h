#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QWidget;

namespace kaleidra {

class DataProtector;
class DeepLinkService;
class DeepLinkSource;
class ErrorReporter;
class HttpClient;
class ImageLoader;
class KeybindService;
class LaLigaBlockService;
class LoginBackend;
class NetworkController;
class PreferencesStore;
class QtScheduler;
class ServerService;
class SessionService;
class SettingsChangedNotifier;
class SettingsService;
class SingleInstanceGuard;
class ThemeService;
struct OverlayPlatform;

// Makes the process-wide services of one window and registers them as the
// instances their static accessors return. Everything it makes lives as long as it.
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
    // The overlay window over `hostWindow`, its pass-through, support check and
    // global hotkeys; made once, on the first call.
    OverlayPlatform& overlay(QWidget* hostWindow);
    // Null until overlay() made them.
    OverlayPlatform* overlayIfMade() const { return overlay_.get(); }
    KeybindService& keybinds();

    // The backend base URL: the build-time setting unless KALEIDRA_BACKEND_URL overrides it.
    static QString backendBaseUrl();

private:
    QtScheduler* scheduler_;
    QNetworkAccessManager* network_;
    HttpClient* http_;
    SingleInstanceGuard* singleInstance_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<SettingsService> settings_;
    ThemeService* themes_;
    std::unique_ptr<SettingsChangedNotifier> settingsChanged_;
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
    std::unique_ptr<OverlayPlatform> overlay_;
    KeybindService* keybinds_ = nullptr;
};

}  // namespace kaleidra
