#include "platform/PlatformFactory.h"

#include "LinuxDeepLinkSource.h"
#include "SodiumDataProtector.h"
#include "TokenKeyStore.h"
#include "platform/audio/linux/GstAudioSystem.h"
#include "platform/audio/linux/GstSoundPlayer.h"

namespace kaleidra::platform {

DataProtector* createDataProtector(QObject* parent) {
    auto* keys = new TokenKeyStore(QStringLiteral("Kaleidra"), TokenKeyStore::defaultFallbackDir(), parent);
    return new SodiumDataProtector(keys, parent);
}

DeepLinkSource* createDeepLinkSource(QObject* parent) { return new LinuxDeepLinkSource(parent); }

AudioSystem* createAudioSystem(QObject* parent) { return new GstAudioSystem(parent); }

SoundPlayer* createSoundPlayer(QObject* parent) { return new GstSoundPlayer(parent); }

}  // namespace kaleidra::platform
