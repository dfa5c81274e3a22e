#include "FakeDeepLinkSource.h"

#include <QMetaObject>
#include <QPointer>

namespace kaleidra {

void FakeDeepLinkSource::initialLink(QObject* context, InitialLink done) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [this, bound, guard, done = std::move(done)] {
            if (bound && guard.isNull()) return;
            done(startError.isEmpty() ? startLink : std::nullopt, startError);
        },
        Qt::QueuedConnection);
}

}  // namespace kaleidra
