#pragma once

#include "platform/DataProtector.h"

namespace kaleidra {

class TokenKeyStore;

// libsodium secretbox under the per-user key of TokenKeyStore. The stored text is
// the Base64 form of nonce + sealed box.
class SodiumDataProtector final : public QObject, public DataProtector {
    Q_OBJECT
public:
    explicit SodiumDataProtector(TokenKeyStore* keys, QObject* parent = nullptr);

    void protect(const QByteArray& plain, QObject* context, ProtectDone done) override;
    void unprotect(const QString& stored, QObject* context, UnprotectDone done) override;

    static std::optional<QString> seal(const QByteArray& plain, const QByteArray& key);
    static std::optional<QByteArray> open(const QString& stored, const QByteArray& key);

private:
    TokenKeyStore* keys_;
};

}  // namespace kaleidra
