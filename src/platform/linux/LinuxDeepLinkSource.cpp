#include "LinuxDeepLinkSource.h"

#include <QMetaObject>
#include <QPointer>

namespace kaleidra {

void LinuxDeepLinkSource::initialLink(QObject* context, InitialLink done) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [bound, guard, done = std::move(done)] {
            if (!bound || !guard.isNull()) done(std::nullopt, QString());
        },
        Qt::QueuedConnection);
}

}  // namespace kaleidra
