#pragma once

class QObject;

namespace kaleidra {

class AudioSystem;
class DataProtector;
class DeepLinkSource;
class SoundPlayer;

// The implementations of the platform interfaces for the platform being built;
// CMake picks the folder that defines these. Objects are owned by `parent`.
namespace platform {

// Protection of the session token for the current user.
DataProtector* createDataProtector(QObject* parent);
// The platform's deep-link facility.
DeepLinkSource* createDeepLinkSource(QObject* parent);
// Audio devices and the microphone test's loopback; notification sounds.
AudioSystem* createAudioSystem(QObject* parent);
SoundPlayer* createSoundPlayer(QObject* parent);

}  // namespace platform
}  // namespace kaleidra
