// The Windows implementations of the platform interfaces. Each Windows facility adds
// its create function here, beside the plain Win32 code it wraps.
#include "platform/PlatformFactory.h"
#include "platform/UpdatePlatform.h"

#include "AuthenticodeArtefactVerifier.h"
#include "DpapiDataProtector.h"
#include "DpapiProtector.h"
#include "TrayDesktopNotifier.h"
#include "Win32GlobalHotkeys.h"
#include "Win32InputPassthrough.h"
#include "Win32OverlayPermissions.h"
#include "Win32OverlayWindow.h"
#include "WinmmAudioSystem.h"
#include "WinmmSoundAdapter.h"

#include "platform/deeplink/RelayDeepLinkSource.h"
#include "platform/overlay/OverlayPlatform.h"

namespace kaleidra::platform {

// The DPAPI wrapper receives the protect and unprotect functions as plain function pointers.
DataProtector* createDataProtector(QObject* parent) {
    return new DpapiDataProtector({&win32::DpapiProtector::protect, &win32::DpapiProtector::unprotect}, parent);
}

// Deep links come through the relay source rather than through a Windows facility.
DeepLinkSource* createDeepLinkSource(QObject* parent) { return new RelayDeepLinkSource(parent); }

DesktopNotifier* createDesktopNotifier(const QString& appName, QObject* parent) {
    return new TrayDesktopNotifier(appName, parent);
}

AudioSystem* createAudioSystem(QObject* parent) { return new WinmmAudioSystem(parent); }

SoundPlayer* createSoundPlayer(QObject* parent) { return new WinmmSoundAdapter(parent); }

// The overlay acts on the host's own top-level window, which it finds by class.
std::unique_ptr<OverlayPlatform> createOverlayPlatform(QWidget* /*hostWindow*/) {
    auto overlay = std::make_unique<OverlayPlatform>();
    auto window = std::make_unique<win32::Win32OverlayWindow>();
    // The passthrough keeps a reference to the window object. Moving the unique_ptr into
    // overlay->window on the next line moves only the ownership, not the object, so that reference
    // stays valid.
    overlay->passthrough = std::make_unique<win32::Win32InputPassthrough>(*window);
    overlay->window = std::move(window);
    overlay->permissions = std::make_unique<win32::Win32OverlayPermissions>();
    overlay->hotkeys = std::make_unique<win32::Win32GlobalHotkeys>();
    overlay->kind = "win32";
    return overlay;
}

ArtefactVerifier* createArtefactVerifier(QObject* parent) { return new AuthenticodeArtefactVerifier(parent); }

// The installer launcher and the process exit are the only factories here that take no header from
// this file's Windows includes.
InstallerLauncher* createInstallerLauncher(QObject* parent) { return new Win32InstallerLauncher(parent); }

ProcessExit* createProcessExit(QObject* parent) { return new Win32ProcessExit(parent); }

}  // namespace kaleidra::platform
