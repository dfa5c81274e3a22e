#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <vector>

namespace kaleidra::devserver {

struct HistoryItem {
    QString fromUsername;
    QString fromUserId;
    QString fromTeam;
    QString text;
    qint64 ts = 0;  // milliseconds since the Unix epoch
};

struct Scene {
    QString id;
    QString serverId;
    QString ownerId;
    QStringList members;  // in order of arrival; the owner is one of them
    bool locked = false;
    std::deque<HistoryItem> history;  // the latest lines, oldest first
};

// What happened to a scene when one of its members went away.
struct Departure {
    QString sceneId;
    QStringList remaining;
    QString newOwnerId;  // set when the owner left and the next member took over
    bool closed = false; // the scene had no members left and is gone
};

// The scenes of every game server: who is where and who owns what. No sockets,
// no timers; the coordinator turns changes into messages.
class SceneBook {
public:
    explicit SceneBook(int historyLimit) : historyLimit_(historyLimit) {}

    // A new scene owned by the user, who must not be in one already.
    QString createOwnScene(const QString& serverId, const QString& userId);
    Scene* scene(const QString& sceneId);
    Scene* sceneOf(const QString& userId);
    // The scene the user owns, if any.
    Scene* ownedBy(const QString& userId);
    // Takes the user out of their scene; the oldest remaining member inherits it.
    Departure remove(const QString& userId);
    // Puts a user who is in no scene into an existing scene.
    bool add(const QString& sceneId, const QString& userId);
    std::vector<const Scene*> scenesOn(const QString& serverId) const;
    void addHistory(const QString& sceneId, HistoryItem item);
    int sceneCount() const { return static_cast<int>(scenes_.size()); }

private:
    int historyLimit_;
    std::map<QString, Scene> scenes_;
    QHash<QString, QString> sceneOfUser_;
    quint64 nextId_ = 1;
};

}  // namespace kaleidra::devserver
