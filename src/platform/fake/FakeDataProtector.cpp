#include "FakeDataProtector.h"

#include <QMetaObject>
#include <QPointer>

namespace kaleidra {

namespace {

QByteArray flip(QByteArray bytes) {
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    return bytes;
}

template <typename Fn>
void later(QObject* self, QObject* context, Fn fn) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        self, [bound, guard, fn = std::move(fn)]() mutable {
            if (!bound || !guard.isNull()) fn();
        },
        Qt::QueuedConnection);
}

const QString kPrefix = QStringLiteral("fake:");

}  // namespace

QString FakeDataProtector::encode(const QByteArray& plain) {
    return kPrefix + QString::fromLatin1(flip(plain).toBase64());
}

void FakeDataProtector::protect(const QByteArray& plain, QObject* context, ProtectDone done) {
    ++protectCalls;
    std::optional<QString> stored;
    if (!failProtect && !unavailable) stored = encode(plain);
    if (holdProtect) {
        held_.push_back([this, context = QPointer<QObject>(context), bound = context != nullptr, stored,
                         done = std::move(done)]() mutable {
            if (bound && context.isNull()) return;
            later(this, bound ? context.data() : nullptr, [stored, done = std::move(done)] { done(stored); });
        });
        return;
    }
    later(this, context, [stored, done = std::move(done)] { done(stored); });
}

void FakeDataProtector::releaseHeld() {
    auto held = std::move(held_);
    held_.clear();
    for (auto& fn : held) fn();
}

void FakeDataProtector::unprotect(const QString& stored, QObject* context, UnprotectDone done) {
    ++unprotectCalls;
    Unprotected result;
    if (unavailable) {
        result.status = Unprotected::Status::Unavailable;
    } else if (stored.startsWith(kPrefix)) {
        const auto decoded =
            QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) result = {Unprotected::Status::Ok, flip(decoded.decoded)};
    }
    later(this, context, [result, done = std::move(done)] { done(result); });
}

}  // namespace kaleidra
