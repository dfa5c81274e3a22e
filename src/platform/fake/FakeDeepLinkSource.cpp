/*
 * Answers the start link later on the context, or no link with startError when that text is set.
 */
#include "FakeDeepLinkSource.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

void FakeDeepLinkSource::initialLink(QObject* context, InitialLink done) {
    bindToContext(context, std::move(done)).later(startError.isEmpty() ? startLink : std::nullopt, startError);
}

}  // namespace kaleidra
