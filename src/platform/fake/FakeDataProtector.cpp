/*
 * Protects and unprotects bytes by a reversible encoding. Results arrive later on the caller's
 * context, and public flags make calls fail or hold their completions. Every call is counted.
 */
#include "FakeDataProtector.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

namespace {

// XOR with a fixed byte undoes itself, so one function both encodes and decodes.
QByteArray flip(QByteArray bytes) {
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    return bytes;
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
        // The result is decided at call time; releaseHeld() only delivers it.
        held_.push_back([stored, done = bindToContext(context, std::move(done))] { done.later(stored); });
        return;
    }
    bindToContext(context, std::move(done)).later(stored);
}

void FakeDataProtector::releaseHeld() {
    // Moving the list out first means completions that call protect() again while holding queue
    // into a fresh list.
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
        // Strict decoding rejects malformed Base64 instead of skipping bad characters; the result
        // then stays as default-constructed.
        const auto decoded =
            QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) result = {Unprotected::Status::Ok, flip(decoded.decoded)};
    }
    bindToContext(context, std::move(done)).later(result);
}

}  // namespace kaleidra
