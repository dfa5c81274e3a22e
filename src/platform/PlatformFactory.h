#pragma once

class QObject;
class QString;

namespace kaleidra {

class AudioSystem;
class DataProtector;
class DeepLinkSource;
class DesktopNotifier;
class SoundPlayer;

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

}  // namespace platform
}  // namespace kaleidra
