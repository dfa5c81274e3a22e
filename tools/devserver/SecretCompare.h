#pragma once

#include <QByteArray>
#include <QCryptographicHash>

namespace kaleidra::devserver {

// Compares two secrets in time that depends on neither their contents nor their
// lengths: both are hashed first, then every byte of the digests is compared.
inline bool secretEquals(const QByteArray& given, const QByteArray& expected) {
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0 && !expected.isEmpty();
}

}  // namespace kaleidra::devserver
