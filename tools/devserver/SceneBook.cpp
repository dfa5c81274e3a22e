#include "SceneBook.h"

namespace kaleidra::devserver {

// Example: the third scene made gets the id "scene-000003".
QString SceneBook::createOwnScene(const QString& serverId, const QString& userId) {
    // Zero-padded so the map keeps scenes in the order they were made.
    const QString id = QStringLiteral("scene-%1").arg(nextId_++, 6, 10, QLatin1Char('0'));
    Scene scene;
    scene.id = id;
    scene.serverId = serverId;
    scene.ownerId = userId;
    scene.members.append(userId);
    scenes_.emplace(id, std::move(scene));
    sceneOfUser_.insert(userId, id);
    return id;
}

Scene* SceneBook::scene(const QString& sceneId) {
    auto it = scenes_.find(sceneId);
    return it == scenes_.end() ? nullptr : &it->second;
}

Scene* SceneBook::sceneOf(const QString& userId) {
    auto it = sceneOfUser_.constFind(userId);
    return it == sceneOfUser_.cend() ? nullptr : scene(*it);
}

Scene* SceneBook::ownedBy(const QString& userId) {
    Scene* s = sceneOf(userId);
    return (s && s->ownerId == userId) ? s : nullptr;
}

Departure SceneBook::remove(const QString& userId) {
    Departure out;
    Scene* s = sceneOf(userId);
    // The index entry is dropped even when no scene is found. A user in no scene gives a Departure
    // with an empty sceneId.
    sceneOfUser_.remove(userId);
    if (!s) return out;
    out.sceneId = s->id;
    s->members.removeAll(userId);
    // Copied before a possible erase, because the last member leaving closes and deletes the
    // scene.
    out.remaining = s->members;
    if (s->members.isEmpty()) {
        out.closed = true;
        scenes_.erase(out.sceneId);
        return out;
    }
    if (s->ownerId == userId) {
        // members.first() is the earliest arrival still present.
        s->ownerId = s->members.first();
        out.newOwnerId = s->ownerId;
    }
    return out;
}

bool SceneBook::add(const QString& sceneId, const QString& userId) {
    Scene* s = scene(sceneId);
    // Refused when the scene is unknown, or when the user is already indexed in any scene, this
    // one included.
    if (!s || sceneOfUser_.contains(userId)) return false;
    s->members.append(userId);
    sceneOfUser_.insert(userId, sceneId);
    return true;
}

std::vector<const Scene*> SceneBook::scenesOn(const QString& serverId) const {
    std::vector<const Scene*> out;
    // Map order plus the zero-padded ids yields the scenes in creation order.
    for (const auto& [id, s] : scenes_) {
        if (s.serverId == serverId) out.push_back(&s);
    }
    return out;
}

void SceneBook::addHistory(const QString& sceneId, HistoryItem item) {
    Scene* s = scene(sceneId);
    // A limit of 0 or below keeps no history. Otherwise the oldest lines are dropped once the
    // limit is passed.
    if (!s || historyLimit_ <= 0) return;
    s->history.push_back(std::move(item));
    while (static_cast<int>(s->history.size()) > historyLimit_) s->history.pop_front();
}

}  // namespace kaleidra::devserver
