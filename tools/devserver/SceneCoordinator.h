#pragma once

#include "ChatOutbox.h"
#include "SceneBook.h"

#include "core/common/Scheduler.h"

#include <QObject>

#include <functional>
#include <map>

namespace kaleidra::devserver {

// Scenes as the users live them: arriving in a scene of one's own, joining (at
// once, or by asking the owner of a locked scene), leaving, locking, removing a
// member, scene lines and history. Every change is told to the users it concerns
// through the outbox.
class SceneCoordinator : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(json::OrderedJson)>;

    SceneCoordinator(ChatOutbox& outbox, Scheduler& scheduler, int voteTimeoutMs, int historyLimit,
                     QObject* parent = nullptr);

    // A user who just signed in gets a scene of their own; answers its id.
    QString arrive(const OnlineUser& user);
    // The user goes away (sign-out, socket gone, ban, kick).
    void depart(const QString& userId);

    // RPC handlers: each calls `reply` exactly once with the result members
    // ("ok" first), before any event that follows from it.
    void join(const QString& userId, const json::Json& payload, const Reply& reply);
    void leave(const QString& userId, const Reply& reply);
    void setLock(const QString& userId, const json::Json& payload, const Reply& reply);
    void kick(const QString& userId, const json::Json& payload, const Reply& reply);
    // The owner's answer to a join request; an empty text when it was applied,
    // otherwise an error code.
    QString voteResponse(const QString& userId, const json::Json& payload);

    // A line for the user's scene: delivered to every member, the author included.
    void sceneLine(const OnlineUser& author, const QString& text, qint64 ts);

    QString sceneIdOf(const QString& userId);
    bool isMember(const QString& userId, const QString& sceneId);
    bool isLocked(const QString& sceneId);
    json::OrderedJson scenesJson(const QString& serverId) const;
    int pendingJoinRequests() const { return static_cast<int>(requests_.size()); }

private:
    struct JoinRequest {
        QString id;
        QString requesterId;
        QString sceneId;
        Scheduler::TimerId timer = Scheduler::kNoTimer;
    };

    static json::OrderedJson fail(const char* code, const QString& message);
    void moveInto(const QString& userId, const QString& sceneId);
    void announceDeparture(const QString& userId, const Departure& departure, bool sayLeft);
    void sendHistory(const QString& userId, const Scene& scene);
    void answerRequest(const QString& requestId, bool accepted, const char* reason);
    void dropRequestsFor(const QString& sceneId, const char* reason);
    void dropRequestsBy(const QString& requesterId);
    json::OrderedJson sceneJson(const Scene& scene) const;

    ChatOutbox& outbox_;
    Scheduler& scheduler_;
    int voteTimeoutMs_;
    SceneBook book_;
    std::map<QString, JoinRequest> requests_;
    quint64 nextRequest_ = 1;
};

}  // namespace kaleidra::devserver
