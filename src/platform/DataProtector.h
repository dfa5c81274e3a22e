#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

// Protects small secrets at rest for the current user (DPAPI on Windows, a
// secretbox under a per-user key on Linux). The protected form is text, so it can
// live in the preferences file.
//
// Completions run later, never inside the call, and not at all once `context` is gone.
class DataProtector {
public:
    struct Unprotected {
        enum class Status {
            Ok,             // `plain` holds the secret
            NotProtected,   // `stored` is not something this protector wrote for this user
            Unavailable,    // the protection itself cannot be used now (key out of reach)
        };
        Status status = Status::NotProtected;
        QByteArray plain;
    };
    using ProtectDone = std::function<void(std::optional<QString> stored)>;
    using UnprotectDone = std::function<void(Unprotected result)>;

    virtual ~DataProtector() = default;

    // The text to store, or none when protection failed.
    virtual void protect(const QByteArray& plain, QObject* context, ProtectDone done) = 0;
    virtual void unprotect(const QString& stored, QObject* context, UnprotectDone done) = 0;
};

}  // namespace kaleidra
