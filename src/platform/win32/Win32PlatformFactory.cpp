// The Windows implementations of the platform interfaces. Each Windows facility adds
// its create function here, beside the plain Win32 code it wraps.
#include "platform/PlatformFactory.h"

#include "DpapiDataProtector.h"
#include "DpapiProtector.h"

#include "platform/deeplink/RelayDeepLinkSource.h"

namespace kaleidra::platform {

DataProtector* createDataProtector(QObject* parent) {
    return new DpapiDataProtector({&win32::DpapiProtector::protect, &win32::DpapiProtector::unprotect}, parent);
}

DeepLinkSource* createDeepLinkSource(QObject* parent) { return new RelayDeepLinkSource(parent); }

}  // namespace kaleidra::platform
