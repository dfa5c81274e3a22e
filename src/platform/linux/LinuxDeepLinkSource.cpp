/*
 * Answers the start-link request with no link and an empty error through the context-bound
 * callback.
 */
#include "LinuxDeepLinkSource.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

void LinuxDeepLinkSource::initialLink(QObject* context, InitialLink done) {
    bindToContext(context, std::move(done)).later(std::nullopt, QString());
}

}  // namespace kaleidra
