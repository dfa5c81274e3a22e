/*
 * Reports by default that no changelog is due, through a completion bound to the caller's context.
 */
#include "LoginServices.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

void LoginServices::shouldShowChangelog(QObject* context, std::function<void(bool)> done) {
    bindToContext(context, std::move(done)).later(false);
}

}  // namespace kaleidra
