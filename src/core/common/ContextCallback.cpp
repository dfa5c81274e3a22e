#include "ContextCallback.h"

namespace kaleidra::detail {

QObject* contextCallbackAnchor() {
    // Never destroyed: callbacks may be posted while a thread shuts down.
    thread_local QObject* anchor = new QObject;
    return anchor;
}

}  // namespace kaleidra::detail
