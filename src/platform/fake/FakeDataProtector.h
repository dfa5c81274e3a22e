#pragma once

#include "platform/DataProtector.h"

#include <vector>

namespace kaleidra {

// Reversible stand-in for tests: "fake:" + Base64 of the bytes XOR 0x5A, so the
// secret never appears as it is. Anything else does not unprotect.
class FakeDataProtector final : public QObject, public DataProtector {
    Q_OBJECT
public:
    using QObject::QObject;

    void protect(const QByteArray& plain, QObject* context, ProtectDone done) override;
    void unprotect(const QString& stored, QObject* context, UnprotectDone done) override;

    static QString encode(const QByteArray& plain);

    // While set, protect() completions wait for releaseHeld().
    bool holdProtect = false;
    void releaseHeld();

    bool failProtect = false;
    bool unavailable = false;  // protect and unprotect both fail as if the key were out of reach
    int protectCalls = 0;
    int unprotectCalls = 0;

private:
    std::vector<std::function<void()>> held_;
};

}  // namespace kaleidra
