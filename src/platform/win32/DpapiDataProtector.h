#pragma once

#include "DpapiProtector.h"
#include "platform/DataProtector.h"

#include <functional>
#include <string_view>

namespace kaleidra {

// The session token's protection on Windows: DPAPI for the current user, behind the
// program's DataProtector interface. The DPAPI calls are handed in, so the mapping
// can be tested anywhere.
class DpapiDataProtector final : public QObject, public DataProtector {
    Q_OBJECT
public:
    using Call = std::function<win32::DpapiProtector::Result(std::string_view)>;
    struct Calls {
        Call protect;
        Call unprotect;
    };

    DpapiDataProtector(Calls calls, QObject* parent = nullptr);

    void protect(const QByteArray& plain, QObject* context, ProtectDone done) override;
    void unprotect(const QString& stored, QObject* context, UnprotectDone done) override;

private:
    Calls calls_;
};

}  // namespace kaleidra
