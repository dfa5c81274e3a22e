#include "DpapiDataProtector.h"

#include <QMetaObject>
#include <QPointer>

namespace kaleidra {

namespace {

using Status = win32::DpapiProtector::Status;

// Completions run on a later turn of the event loop, never inside the call, and not
// at all once the context is gone.
template <typename Done, typename Value>
void completeLater(QObject* self, QObject* context, Done done, Value value) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        self,
        [bound, guard, done = std::move(done), value = std::move(value)]() mutable {
            if (!bound || !guard.isNull()) done(std::move(value));
        },
        Qt::QueuedConnection);
}

}  // namespace

DpapiDataProtector::DpapiDataProtector(Calls calls, QObject* parent) : QObject(parent), calls_(std::move(calls)) {}

void DpapiDataProtector::protect(const QByteArray& plain, QObject* context, ProtectDone done) {
    const auto sealed = calls_.protect(std::string_view(plain.constData(), static_cast<size_t>(plain.size())));
    std::optional<QString> stored;
    if (sealed.status == Status::Ok) stored = QString::fromStdString(sealed.data);
    completeLater(this, context, std::move(done), std::move(stored));
}

void DpapiDataProtector::unprotect(const QString& stored, QObject* context, UnprotectDone done) {
    const QByteArray text = stored.toLatin1();
    const auto opened = calls_.unprotect(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    Unprotected result;
    switch (opened.status) {
    case Status::Ok:
        result.status = Unprotected::Status::Ok;
        result.plain = QByteArray::fromStdString(opened.data);
        break;
    case Status::NotProtected:
        result.status = Unprotected::Status::NotProtected;
        break;
    case Status::Unavailable:
        result.status = Unprotected::Status::Unavailable;
        break;
    }
    completeLater(this, context, std::move(done), std::move(result));
}

}  // namespace kaleidra
