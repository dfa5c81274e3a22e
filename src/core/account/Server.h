#pragma once

#include "core/common/JsonRead.h"

#include <QString>

#include <optional>

namespace kaleidra {

// One game server the user may join.
struct Server {
    QString id;
    QString name;
    QString description;
    bool favourite = false;
    qint64 connected = 0;  // players connected; the integer part of the number received
    std::optional<QString> image;

    // Strict: a missing required member or a member of the wrong type is an error;
    // `error` then says which.
    static std::optional<Server> fromJson(const json::Json& object, QString* error = nullptr);

    bool operator==(const Server&) const = default;
};

}  // namespace kaleidra
