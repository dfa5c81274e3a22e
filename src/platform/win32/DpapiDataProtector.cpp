/*
 * Adapts the injected DPAPI calls to the asynchronous DataProtector interface. Each request runs
 * its call at once, maps the result to the interface's types and hands the outcome to the callback
 * bound to the caller's context.
 */
#include "DpapiDataProtector.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

namespace {

using Status = win32::DpapiProtector::Status;

}  // namespace

DpapiDataProtector::DpapiDataProtector(Calls calls, QObject* parent) : QObject(parent), calls_(std::move(calls)) {}

void DpapiDataProtector::protect(const QByteArray& plain, QObject* context, ProtectDone done) {
    const auto sealed = calls_.protect(std::string_view(plain.constData(), static_cast<size_t>(plain.size())));
    std::optional<QString> stored;
    // Any failure, Unavailable included, reaches the caller as an empty optional, and the error
    // code is dropped.
    if (sealed.status == Status::Ok) stored = QString::fromStdString(sealed.data);
    bindToContext(context, std::move(done)).later(std::move(stored));
}

void DpapiDataProtector::unprotect(const QString& stored, QObject* context, UnprotectDone done) {
    // Stored text is Base64, which is plain ASCII, so Latin-1 keeps it byte for byte.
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
    bindToContext(context, std::move(done)).later(std::move(result));
}

}  // namespace kaleidra
