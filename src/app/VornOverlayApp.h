#pragma once

#include "Navigator.h"
#include "core/common/Scheduler.h"
#include "ui/entry/AgeVerificationPage.h"
#include "ui/entry/EntryAddresses.h"
#include "ui/style/ExternalLinks.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kaleidra {

class GlobalAnnouncementOverlay;
class ImageLoader;
class LoginBackend;
class NetworkController;
class NotificationSounds;
class PreferencesStore;
class ThemeService;
class WindowLook;

// The root of the main window's screens: the window-wide look from the current
// theme, the announcement layer around every screen, the age gate until the user
// has confirmed once, then the login page, the update check 2 seconds after start,
// and after a sign-in the switch into overlay mode and the chat page.
class VornOverlayApp : public QWidget {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kUpdateCheckDelay{2000};

    // The update service's calls; empty until that service exists (no check then).
    struct UpdateHooks {
        std::function<void(QObject* context, std::function<void(bool available)>)> checkForUpdates;
        std::function<void(QWidget* anchor, std::function<void()> closed)> showUpdateDialog;
    };

    struct Services {
        Scheduler* scheduler = nullptr;
        PreferencesStore* preferences = nullptr;
        ThemeService* themes = nullptr;
        NetworkController* network = nullptr;
        LoginBackend* loginBackend = nullptr;
        ImageLoader* images = nullptr;         // may be null: no pictures
        NotificationSounds* sounds = nullptr;  // may be null: announcements play no sound
        EntryAddresses addresses = EntryAddresses::fromBuild();
        UrlOpener opener = systemUrlOpener();
        AgeVerificationPage::ExitProcess exitProcess;  // empty: quit the event loop
        UpdateHooks update;
        // Null until start-up made them: the chat page then opens in a normal window.
        OverlayWindow* overlayWindow = nullptr;
        InputPassthrough* inputPassthrough = nullptr;
    };

    explicit VornOverlayApp(Services services, QWidget* parent = nullptr);
    ~VornOverlayApp() override;

    Navigator* navigator() const { return navigator_; }
    GlobalAnnouncementOverlay* announcementLayer() const { return layer_; }
    WindowLook* look() const { return look_; }
    // Not read yet, or the stored answer (true once confirmed in this run).
    std::optional<bool> ageVerified() const { return ageVerified_; }

    // The login page's onLoginSuccess.
    void onSignedIn(const QString& userName, const QString& team);

private:
    void _checkAgeVerification();
    void _checkForUpdates();
    QWidget* _buildHome();
    QWidget* newLoginPage(Navigator::LoginSuccess onLoginSuccess);
    void switchToOverlay();

    Services services_;
    std::optional<bool> ageVerified_;
    Navigator* navigator_;
    GlobalAnnouncementOverlay* layer_;
    WindowLook* look_;
};

}  // namespace kaleidra
