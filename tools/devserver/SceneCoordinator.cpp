/*
 * Turns scene requests from online users into SceneBook changes and into the events ChatOutbox
 * delivers. Each handler checks the caller and the payload, answers through Reply with okResult or
 * fail, tells the affected members, and calls serverStateChanged for the server. arrive, leave and
 * kick take the user out of their scene and give them a new scene of their own. Joining a locked
 * scene creates a JoinRequest with a scheduler timer. The request ends through answerRequest
 * (owner's vote, timeout, owner leaving or scene closing), or silently through dropRequestsBy.
 */
#include "SceneCoordinator.h"

namespace kaleidra::devserver {

using json::Json;
using json::OrderedJson;
using json::toStd;

namespace {

// Every event frame starts with its "event" name; the callers add the other fields.
OrderedJson frameOf(const char* name) {
    OrderedJson frame;
    frame["event"] = name;
    return frame;
}

OrderedJson okResult() {
    OrderedJson result;
    result["ok"] = true;
    return result;
}

// A non-empty string member, or an empty text.
QString stringMember(const Json& payload, json::Names names) {
    // A missing member and a non-string member both give an empty text. Strings are trimmed, so "
    // " counts as missing.
    const Json* value = json::member(payload, names);
    return (value && value->is_string()) ? json::textOf(*value).trimmed() : QString();
}

}  // namespace

SceneCoordinator::SceneCoordinator(ChatOutbox& outbox, Scheduler& scheduler, int voteTimeoutMs,
                                   int historyLimit, QObject* parent)
    : QObject(parent), outbox_(outbox), scheduler_(scheduler), voteTimeoutMs_(voteTimeoutMs),
      book_(historyLimit) {}

// Error answers carry a code for the client to act on and a Spanish message for display.
OrderedJson SceneCoordinator::fail(const char* code, const QString& message) {
    OrderedJson result;
    result["ok"] = false;
    result["error"] = code;
    result["message"] = toStd(message);
    return result;
}

QString SceneCoordinator::arrive(const OnlineUser& user) {
    // Leaving any previous scene first keeps createOwnScene's rule that the user is in no scene.
    depart(user.id);
    const QString id = book_.createOwnScene(user.serverId, user.id);
    outbox_.serverStateChanged(user.serverId);
    return id;
}

void SceneCoordinator::depart(const QString& userId) {
    // The user's own pending requests and their timers go before the scene change, so no timeout
    // later answers an absent user.
    dropRequestsBy(userId);
    const Departure departure = book_.remove(userId);
    announceDeparture(userId, departure, true);
    // The server state is refreshed only when the user was in a scene and is still listed online.
    if (const OnlineUser* user = outbox_.onlineUser(userId); user && !departure.sceneId.isEmpty()) {
        outbox_.serverStateChanged(user->serverId);
    }
}

void SceneCoordinator::join(const QString& userId, const Json& payload, const Reply& reply) {
    const OnlineUser* me = outbox_.onlineUser(userId);
    const QString ownerName = stringMember(payload, {"ownerUsername"});
    if (!me) return reply(fail("not_authenticated", QStringLiteral("Inicia sesión antes de unirte a una escena.")));
    if (ownerName.isEmpty()) return reply(fail("invalid_payload", QStringLiteral("Falta el usuario dueño de la escena.")));

    // The owner is looked up by name on the caller's server only and must currently own a scene. A
    // name that belongs to a plain member gives scene_not_found.
    const OnlineUser* owner = outbox_.onlineUserByName(me->serverId, ownerName);
    Scene* target = owner ? book_.ownedBy(owner->id) : nullptr;
    if (!target) return reply(fail("scene_not_found", QStringLiteral("No se encontró la escena de ese usuario.")));
    const QString sceneId = target->id;

    // A user already in that scene gets success again, with no history resent.
    if (target->members.contains(userId)) {
        OrderedJson result = okResult();
        result["sceneId"] = toStd(sceneId);
        return reply(result);
    }

    if (target->locked) {
        // One request at a time per user: asking again for the same scene keeps the
        // pending one, asking for another scene withdraws it.
        for (const auto& [id, request] : requests_) {
            if (request.requesterId == userId && request.sceneId == sceneId) {
                OrderedJson result = okResult();
                result["pendingRequest"] = true;
                result["joinRequestId"] = toStd(id);
                return reply(result);
            }
        }
        // The earlier request is withdrawn without any notice to its scene's owner.
        dropRequestsBy(userId);
        JoinRequest request;
        request.id = QStringLiteral("join-%1").arg(nextRequest_++);
        request.requesterId = userId;
        request.sceneId = sceneId;
        const QString requestId = request.id;
        // The timer captures the request id, not an iterator, and answerRequest looks that id up
        // again, so a timeout on a request already answered does nothing.
        request.timer = scheduler_.singleShot(std::chrono::milliseconds(voteTimeoutMs_), this,
                                              [this, requestId] { answerRequest(requestId, false, "timeout"); });
        requests_.emplace(requestId, request);

        OrderedJson result = okResult();
        result["pendingRequest"] = true;
        result["joinRequestId"] = toStd(requestId);
        // The requester learns of the pending request before the owner gets the vote prompt.
        reply(result);

        OrderedJson ask = frameOf("scene:vote_request");
        ask["requestId"] = toStd(requestId);
        ask["sceneId"] = toStd(sceneId);
        OrderedJson from;
        from["id"] = toStd(me->id);
        from["username"] = toStd(me->username);
        from["team"] = toStd(me->team);
        from["robloxId"] = me->robloxId;
        ask["fromUser"] = from;
        // The sender appears both as a fromUser object and as the flat fromUsername and fromUserId
        // fields.
        ask["fromUsername"] = toStd(me->username);
        ask["fromUserId"] = toStd(me->id);
        outbox_.sendToUser(target->ownerId, ask);
        return;
    }

    // For an open scene, the reply goes out before moveInto, so the joiner knows the scene id
    // before member events and the history frame arrive.
    OrderedJson result = okResult();
    result["sceneId"] = toStd(sceneId);
    reply(result);
    moveInto(userId, sceneId);
    if (const Scene* scene = book_.scene(sceneId)) sendHistory(userId, *scene);
}

void SceneCoordinator::leave(const QString& userId, const Reply& reply) {
    const OnlineUser* me = outbox_.onlineUser(userId);
    if (!me) return reply(fail("not_authenticated", QStringLiteral("Inicia sesión primero.")));
    // Leaving works even when alone: the old scene then closes, its pending requests are answered
    // with scene_closed, and a new scene is made.
    const Departure departure = book_.remove(userId);
    announceDeparture(userId, departure, true);
    const QString sceneId = book_.createOwnScene(me->serverId, userId);
    OrderedJson result = okResult();
    result["sceneId"] = toStd(sceneId);
    reply(result);
    outbox_.serverStateChanged(me->serverId);
}

void SceneCoordinator::setLock(const QString& userId, const Json& payload, const Reply& reply) {
    const OnlineUser* me = outbox_.onlineUser(userId);
    if (!me) return reply(fail("not_authenticated", QStringLiteral("Inicia sesión primero.")));
    const Json* lock = json::member(payload, {"lock"});
    // Only a JSON boolean is accepted; the string "true" or the number 1 is refused.
    if (!lock || !lock->is_boolean()) return reply(fail("invalid_payload", QStringLiteral("\"lock\" debe ser true o false.")));
    Scene* scene = book_.ownedBy(userId);
    if (!scene) return reply(fail("not_owner", QStringLiteral("Solo el dueño de la escena puede bloquearla.")));

    // Unlocking leaves pending requests in place; they still end by vote, timeout or departure.
    scene->locked = lock->get<bool>();
    OrderedJson result = okResult();
    result["sceneId"] = toStd(scene->id);
    result["locked"] = scene->locked;
    reply(result);

    // Only the scene's members: the client applies "locked" to its own padlock
    // whatever scene the event names. Everyone else sees it in "server:state".
    OrderedJson changed = frameOf("scene:lock_changed");
    changed["sceneId"] = toStd(scene->id);
    changed["locked"] = scene->locked;
    for (const QString& member : scene->members) outbox_.sendToUser(member, changed);
    outbox_.serverStateChanged(me->serverId);
}

void SceneCoordinator::kick(const QString& userId, const Json& payload, const Reply& reply) {
    const OnlineUser* me = outbox_.onlineUser(userId);
    if (!me) return reply(fail("not_authenticated", QStringLiteral("Inicia sesión primero.")));
    const QString targetId = stringMember(payload, {"targetUserId"});
    if (targetId.isEmpty()) return reply(fail("invalid_payload", QStringLiteral("Falta el usuario a expulsar.")));
    Scene* scene = book_.ownedBy(userId);
    if (!scene) return reply(fail("not_owner", QStringLiteral("Solo el dueño de la escena puede expulsar.")));
    if (targetId == userId) return reply(fail("invalid_target", QStringLiteral("No puedes expulsarte a ti mismo.")));
    if (!scene->members.contains(targetId)) return reply(fail("not_member", QStringLiteral("Ese usuario no está en tu escena.")));

    const QString sceneId = scene->id;
    // The kicker owns the scene and stays in it, so the target's departure can neither close the
    // scene nor pass its ownership.
    const Departure departure = book_.remove(targetId);
    const QString newSceneId = book_.createOwnScene(me->serverId, targetId);
    reply(okResult());

    OrderedJson kicked = frameOf("scene:member_kicked");
    kicked["sceneId"] = toStd(sceneId);
    kicked["kickedUserId"] = toStd(targetId);
    kicked["newSceneId"] = toStd(newSceneId);
    // Events go in this order: the target's own notice, then member_left to those remaining, then
    // the same member_kicked frame to them.
    outbox_.sendToUser(targetId, kicked);
    announceDeparture(targetId, departure, true);
    for (const QString& member : departure.remaining) outbox_.sendToUser(member, kicked);
    outbox_.serverStateChanged(me->serverId);
}

QString SceneCoordinator::voteResponse(const QString& userId, const Json& payload) {
    // Answers an error code, or an empty string once the vote is applied. The id may arrive as
    // "requestId" or "id".
    const QString requestId = json::readString(payload, {"requestId", "id"});
    auto it = requests_.find(requestId);
    if (it == requests_.end()) return QStringLiteral("unknown_request");
    const Scene* scene = book_.scene(it->second.sceneId);
    if (!scene || scene->ownerId != userId) return QStringLiteral("not_owner");
    // A missing "accepted" counts as a rejection.
    const bool accepted = json::readBool(payload, {"accepted"}, false);
    // reason is null on acceptance; answerRequest reads it only for refusals.
    answerRequest(requestId, accepted, accepted ? nullptr : "rejected");
    return {};
}

void SceneCoordinator::sceneLine(const OnlineUser& author, const QString& text, qint64 ts) {
    Scene* scene = book_.sceneOf(author.id);
    // A line from a user in no scene is dropped without an answer.
    if (!scene) return;
    OrderedJson line = frameOf("message:received");
    line["scope"] = "scene";
    line["sceneId"] = toStd(scene->id);
    line["fromUserId"] = toStd(author.id);
    line["fromUsername"] = toStd(author.username);
    line["fromTeam"] = toStd(author.team);
    line["text"] = toStd(text);
    line["ts"] = ts;
    // The author is a member and receives their own line back. The line enters the history only
    // after delivery.
    for (const QString& member : scene->members) outbox_.sendToUser(member, line);
    book_.addHistory(scene->id, HistoryItem{author.username, author.id, author.team, text, ts});
}

QString SceneCoordinator::sceneIdOf(const QString& userId) {
    const Scene* scene = book_.sceneOf(userId);
    return scene ? scene->id : QString();
}

bool SceneCoordinator::isLocked(const QString& sceneId) {
    const Scene* scene = book_.scene(sceneId);
    return scene && scene->locked;
}

bool SceneCoordinator::isMember(const QString& userId, const QString& sceneId) {
    const Scene* scene = book_.scene(sceneId);
    return scene && scene->members.contains(userId);
}

// Scenes come back in creation order, as SceneBook lists them.
OrderedJson SceneCoordinator::scenesJson(const QString& serverId) const {
    OrderedJson list = OrderedJson::array();
    for (const Scene* scene : book_.scenesOn(serverId)) list.push_back(sceneJson(*scene));
    return list;
}

void SceneCoordinator::moveInto(const QString& userId, const QString& sceneId) {
    // Clears the user's other requests and takes them out of the old scene. If they were its only
    // member, that scene closes and its requests are answered with scene_closed.
    dropRequestsBy(userId);
    const Departure departure = book_.remove(userId);
    announceDeparture(userId, departure, true);
    // By now the user is in no scene, so add fails only when the target scene no longer exists;
    // then no event is sent.
    if (!book_.add(sceneId, userId)) return;
    const OnlineUser* user = outbox_.onlineUser(userId);
    const Scene* scene = book_.scene(sceneId);
    OrderedJson joined = frameOf("scene:member_joined");
    joined["sceneId"] = toStd(sceneId);
    joined["userId"] = toStd(userId);
    joined["username"] = toStd(user ? user->username : QString());
    joined["team"] = toStd(user ? user->team : QString());
    for (const QString& member : scene->members) {
        // The joiner gets no member_joined; join and answerRequest follow up with the history
        // frame instead.
        if (member != userId) outbox_.sendToUser(member, joined);
    }
    if (user) outbox_.serverStateChanged(user->serverId);
}

void SceneCoordinator::announceDeparture(const QString& userId, const Departure& departure, bool sayLeft) {
    // A user who was in no scene gives an empty sceneId, and there is nothing to announce.
    if (departure.sceneId.isEmpty()) return;
    if (departure.closed) {
        // A closed scene has no one left to tell, so only its pending requests are answered.
        dropRequestsFor(departure.sceneId, "scene_closed");
        return;
    }
    const OnlineUser* user = outbox_.onlineUser(userId);
    if (sayLeft) {
        OrderedJson left = frameOf("scene:member_left");
        left["sceneId"] = toStd(departure.sceneId);
        left["userId"] = toStd(userId);
        left["username"] = toStd(user ? user->username : QString());
        for (const QString& member : departure.remaining) outbox_.sendToUser(member, left);
    }
    // Set only when the departing user owned the scene; the oldest remaining member now owns it.
    if (!departure.newOwnerId.isEmpty()) {
        OrderedJson owner = frameOf("scene:owner_changed");
        owner["sceneId"] = toStd(departure.sceneId);
        owner["ownerId"] = toStd(departure.newOwnerId);
        for (const QString& member : departure.remaining) outbox_.sendToUser(member, owner);
        // The new owner never saw the pending requests: they end here.
        dropRequestsFor(departure.sceneId, "owner_left");
    }
}

// Goes to the one user only, carrying the kept lines oldest first with the same author, text and
// ts fields as message:received.
void SceneCoordinator::sendHistory(const QString& userId, const Scene& scene) {
    OrderedJson frame = frameOf("scene:history");
    frame["sceneId"] = toStd(scene.id);
    OrderedJson items = OrderedJson::array();
    for (const HistoryItem& item : scene.history) {
        OrderedJson line;
        line["fromUsername"] = toStd(item.fromUsername);
        line["fromUserId"] = toStd(item.fromUserId);
        line["fromTeam"] = toStd(item.fromTeam);
        line["text"] = toStd(item.text);
        line["ts"] = item.ts;
        items.push_back(std::move(line));
    }
    frame["history"] = std::move(items);
    outbox_.sendToUser(userId, frame);
}

void SceneCoordinator::answerRequest(const QString& requestId, bool accepted, const char* reason) {
    auto it = requests_.find(requestId);
    if (it == requests_.end()) return;
    // The request is copied before erasing, because the iterator dies with the entry. Erasing
    // first also keeps nested calls through moveInto from answering the same request twice.
    const JoinRequest request = it->second;
    requests_.erase(it);
    scheduler_.cancel(request.timer);
    // An offline requester gets nothing and is not moved, even when the request was accepted.
    if (!outbox_.onlineUser(request.requesterId)) return;

    const bool sceneAlive = book_.scene(request.sceneId) != nullptr;
    OrderedJson response = frameOf("scene:join_response");
    if (accepted && sceneAlive) {
        if (!isMember(request.requesterId, request.sceneId)) moveInto(request.requesterId, request.sceneId);
        response["accepted"] = true;
        response["sceneId"] = toStd(request.sceneId);
        outbox_.sendToUser(request.requesterId, response);
        if (const Scene* scene = book_.scene(request.sceneId)) sendHistory(request.requesterId, *scene);
        return;
    }
    response["accepted"] = false;
    // Example: an acceptance for a scene that has since closed gives "scene_closed", a rejection
    // without a reason gives "rejected", and a timeout passes "timeout".
    response["reason"] = (accepted && !sceneAlive) ? "scene_closed" : (reason ? reason : "rejected");
    response["sceneId"] = toStd(request.sceneId);
    outbox_.sendToUser(request.requesterId, response);
}

void SceneCoordinator::dropRequestsFor(const QString& sceneId, const char* reason) {
    // Ids are gathered first because answerRequest erases entries, and through moveInto may erase
    // others too. An id that is already gone is skipped by its own lookup.
    QStringList ids;
    for (const auto& [id, request] : requests_) {
        if (request.sceneId == sceneId) ids.append(id);
    }
    for (const QString& id : ids) answerRequest(id, false, reason);
}

void SceneCoordinator::dropRequestsBy(const QString& requesterId) {
    // Unlike answerRequest, this tells neither the requester nor the owner; it only cancels timers
    // and erases entries.
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->second.requesterId == requesterId) {
            scheduler_.cancel(it->second.timer);
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
}

OrderedJson SceneCoordinator::sceneJson(const Scene& scene) const {
    OrderedJson record;
    record["id"] = toStd(scene.id);
    record["ownerId"] = toStd(scene.ownerId);
    // memberCount repeats the length of the members array.
    record["memberCount"] = scene.members.size();
    record["locked"] = scene.locked;
    OrderedJson members = OrderedJson::array();
    for (const QString& member : scene.members) members.push_back(toStd(member));
    record["members"] = std::move(members);
    return record;
}

}  // namespace kaleidra::devserver
