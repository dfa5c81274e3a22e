#include "platform/PlatformFactory.h"

#include "SodiumDataProtector.h"
#include "TokenKeyStore.h"
#include "platform/notify/DbusDesktopNotifier.h"
#include "platform/deeplink/RelayDeepLinkSource.h"

namespace kaleidra::platform {

DataProtector* createDataProtector(QObject* parent) {
    auto* keys = new TokenKeyStore(QStringLiteral("Kaleidra"), TokenKeyStore::defaultFallbackDir(), parent);
    return new SodiumDataProtector(keys, parent);
}

DeepLinkSource* createDeepLinkSource(QObject* parent) { return new RelayDeepLinkSource(parent); }

DesktopNotifier* createDesktopNotifier(const QString& appName, QObject* parent) {
    return new DbusDesktopNotifier(QDBusConnection::sessionBus(), appName, parent);
}

// createAudioSystem and createSoundPlayer are in ../audio/linux/GstAudioFactory.cpp: GStreamer
// lives in the media module, loaded on first use.

}  // namespace kaleidra::platform
