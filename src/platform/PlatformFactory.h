#pragma once

#include <memory>

class QObject;
class QString;
class QWidget;

namespace kaleidra {

class AudioSystem;
class DataProtector;
class DeepLinkSource;
class DesktopNotifier;
class SoundPlayer;
struct OverlayPlatform;

// The implementations of the platform interfaces for the platform being built;
// CMake picks the folder that defines these. Objects are owned by `parent`.
namespace platform {

// Protection of the session token for the current user.
DataProtector* createDataProtector(QObject* parent);
// The platform's deep-link facility.
DeepLinkSource* createDeepLinkSource(QObject* parent);
// Notifications in the system's notification area, shown under `appName`.
DesktopNotifier* createDesktopNotifier(const QString& appName, QObject* parent);
// Audio devices and the microphone test's loopback; notification sounds.
AudioSystem* createAudioSystem(QObject* parent);
SoundPlayer* createSoundPlayer(QObject* parent);
// The overlay window over `hostWindow`, its pass-through, support check and global
// hotkeys: X11 under xcb, a plain window on other desktops (Wayland).
std::unique_ptr<OverlayPlatform> createOverlayPlatform(QWidget* hostWindow);

}  // namespace platform
}  // namespace kaleidra
