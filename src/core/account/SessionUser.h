#pragma once

#include "core/common/JsonRead.h"

#include <QString>

#include <optional>

namespace kaleidra {

// Who is signed in, as the session check answers it.
struct SessionUser {
    QString name = QStringLiteral("Unknown");
    std::optional<QString> email;
    std::optional<QString> image;

    // Strict: a member of the wrong type (an "id" that is not text included) is an
    // error; `error` then says which. Absent or null members take their defaults.
    static std::optional<SessionUser> fromJson(const json::Json& object, QString* error = nullptr);

    // The text to show: the e-mail-like identifier when there is one, else the name.
    QString displayName() const { return email && !email->isEmpty() ? *email : name; }

    bool operator==(const SessionUser&) const = default;
};

}  // namespace kaleidra
