/*
 * Builds UserRecord and SceneRecord values from server JSON, one object at a time or from whole
 * arrays, and keeps each source object in raw alongside the fields read from it.
 */
#include "SessionRecords.h"

namespace kaleidra {

namespace {
bool isTrue(const json::Json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// All or nothing: a non-array, or any element that is not an object, gives nullopt rather than a
// partial list; an empty array gives an empty list.
template <typename Record>
std::optional<QList<Record>> recordsFrom(const json::Json& array) {
    if (!array.is_array()) return std::nullopt;
    QList<Record> out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const json::Json& element : array) {
        auto record = Record::fromJson(element);
        if (!record) return std::nullopt;
        out.append(std::move(*record));
    }
    return out;
}
}  // namespace

std::optional<UserRecord> UserRecord::fromJson(const json::Json& object) {
    if (!object.is_object()) return std::nullopt;
    UserRecord user;
    user.id = json::readString(object, {"id"});
    user.username = json::readString(object, {"username"});
    user.team = json::readString(object, {"team"});
    user.robloxId = json::readString(object, {"robloxId"});
    user.raw = object;
    return user;
}

std::optional<SceneRecord> SceneRecord::fromJson(const json::Json& object) {
    if (!object.is_object()) return std::nullopt;
    SceneRecord scene;
    scene.id = json::readString(object, {"id"});
    scene.ownerId = json::readString(object, {"ownerId"});
    scene.memberCount = json::readInt(object, {"memberCount"});
    // As with pushed events, only a JSON true counts as locked.
    scene.locked = isTrue(object, "locked");
    scene.members = json::readStringList(object, {"members"});
    scene.raw = object;
    return scene;
}

// Both are written so that code reading raw later sees the same lock state as the locked field.
void SceneRecord::setLocked(bool value) {
    locked = value;
    raw["locked"] = value;
}

std::optional<QList<UserRecord>> userRecordsFrom(const json::Json& array) { return recordsFrom<UserRecord>(array); }

std::optional<QList<SceneRecord>> sceneRecordsFrom(const json::Json& array) { return recordsFrom<SceneRecord>(array); }

}  // namespace kaleidra
