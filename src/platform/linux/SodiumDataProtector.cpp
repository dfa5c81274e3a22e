/*
 * Encrypts and decrypts small secrets with libsodium secretbox under the key from TokenKeyStore.
 * protect and unprotect first fetch the key asynchronously, then call the static seal or open,
 * which also work on their own with any 32-byte key. A missing key reaches the caller as an empty
 * result from protect and as the Unavailable status from unprotect.
 */
#include "SodiumDataProtector.h"

#include "TokenKeyStore.h"

#include "core/common/ContextCallback.h"

#include <sodium.h>

namespace kaleidra {

namespace {

constexpr qsizetype kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr qsizetype kMacBytes = crypto_secretbox_MACBYTES;

}  // namespace

SodiumDataProtector::SodiumDataProtector(TokenKeyStore* keys, QObject* parent) : QObject(parent), keys_(keys) {
    if (sodium_init() < 0) return;  // TokenKeyStore reports it
}

std::optional<QString> SodiumDataProtector::seal(const QByteArray& plain, const QByteArray& key) {
    if (key.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    // Layout is a 24-byte nonce, a 16-byte MAC, then ciphertext as long as the plain text: 10
    // plain bytes give 50 bytes, which is 68 Base64 characters.
    QByteArray out(kNonceBytes + kMacBytes + plain.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A fresh random nonce for every seal, stored in front so open can read it back.
    randombytes_buf(nonce, kNonceBytes);
    if (crypto_secretbox_easy(nonce + kNonceBytes, reinterpret_cast<const unsigned char*>(plain.constData()),
                              static_cast<unsigned long long>(plain.size()), nonce,
                              reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    return QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> SodiumDataProtector::open(const QString& stored, const QByteArray& key) {
    if (key.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Anything that is not valid Base64, or decodes to fewer than 40 bytes (nonce plus MAC), is
    // refused before decryption.
    if (!decoded || decoded.decoded.size() < kNonceBytes + kMacBytes) return std::nullopt;
    const QByteArray& box = decoded.decoded;
    QByteArray plain(box.size() - kNonceBytes - kMacBytes, Qt::Uninitialized);
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // Fails when the MAC does not match, meaning a wrong key or altered text, and then no plain
    // text is returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + kNonceBytes,
                                   static_cast<unsigned long long>(box.size() - kNonceBytes), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    return plain;
}

void SodiumDataProtector::protect(const QByteArray& plain, QObject* context, ProtectDone done) {
    keys_->fetch(this, [plain, done = bindToContext(context, std::move(done))](std::optional<QByteArray> key) {
        done(key ? seal(plain, *key) : std::nullopt);
    });
}

void SodiumDataProtector::unprotect(const QString& stored, QObject* context, UnprotectDone done) {
    keys_->fetch(this, [stored, done = bindToContext(context, std::move(done))](std::optional<QByteArray> key) {
        // Skips decryption once the caller's context has gone.
        if (!done.alive()) return;
        Unprotected result;
        if (!key) {
            result.status = Unprotected::Status::Unavailable;
        } else if (auto plain = open(stored, *key)) {
            result = {Unprotected::Status::Ok, *plain};
        }
        done(result);
    });
}

}  // namespace kaleidra
