#pragma once

#include "core/common/JsonRead.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// One user on the game server, as the server sent it. `raw` keeps every member,
// including those the program does not read.
struct UserRecord {
    QString id;
    QString username;
    QString team;
    QString robloxId;  // text form: the server sends a number or a string
    json::Json raw = json::Json::object();

    // nullopt when `object` is not a JSON object.
    static std::optional<UserRecord> fromJson(const json::Json& object);
};

// One scene of the game server, as the server sent it.
struct SceneRecord {
    QString id;
    QString ownerId;
    qint64 memberCount = 0;
    bool locked = false;  // only a JSON true counts
    QStringList members;  // user ids
    json::Json raw = json::Json::object();

    static std::optional<SceneRecord> fromJson(const json::Json& object);
    // Keeps `locked` and the raw member in step.
    void setLocked(bool value);
};

// Copies of every element, or nullopt when one of them is not an object.
std::optional<QList<UserRecord>> userRecordsFrom(const json::Json& array);
std::optional<QList<SceneRecord>> sceneRecordsFrom(const json::Json& array);

}  // namespace kaleidra
