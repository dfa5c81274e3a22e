// NetworkController: dispatch of the events the server pushes. State is updated
// before an event is published, so a subscriber that reads the controller when
// the value arrives sees the new state.
#include "NetworkController.h"

#include "core/common/Logger.h"

#include <QDateTime>

namespace kaleidra {

namespace {
// Prefix for every log line written from this file.
const QString kTag = QStringLiteral("[NetworkController] ");

// An absent value prints as the word null, so a missing field can be told apart from an empty one
// in the log.
QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

// A list member, or nullptr when absent, null or not a list.
const json::Json* listMember(const json::Json& object, const char* name) {
    const json::Json* value = json::member(object, {name});
    // A member of any other type (object, string, number) counts as missing, so the caller leaves
    // its state untouched.
    return value && value->is_array() ? value : nullptr;
}
}  // namespace

// Routes one decoded server frame by its event name. The frame is taken by value so it can be
// moved, without a copy, into a shared const Json for the event parsers.
void NetworkController::dispatch(const QString& event, json::Json object) {
    // Chat lines come first: they are most of the traffic.
    if (event == QLatin1String("message:received")) {
        onSceneMessage.publish(SceneMessageEvent::fromJson(std::make_shared<const json::Json>(std::move(object))));
        return;
    }
    // These handlers only read the object by reference, so they run before the shared copy is
    // made.
    if (event == QLatin1String("server:state")) return _handleServerState(object);
    if (event == QLatin1String("user:list")) return _handleUserList(object);
    if (event == QLatin1String("scene:history")) {
        // sceneHistoryFrom is given the current time in milliseconds since the epoch; when it
        // returns nothing, no history is published.
        if (auto items = sceneHistoryFrom(object, QDateTime::currentMSecsSinceEpoch())) onSceneHistory.publish(*items);
        return;
    }

    // Every branch below hands over this one shared object. For an unmatched name it is still
    // built, then released when dispatch returns.
    auto shared = std::make_shared<const json::Json>(std::move(object));
    if (event == QLatin1String("radio:message")) {
        _handleRadioMessage(std::move(shared));
    } else if (event == QLatin1String("scene:vote_request")) {
        onSceneJoinRequest.publish(SceneJoinRequestEvent::fromJson(std::move(shared)));
    } else if (event == QLatin1String("scene:join_response")) {
        _handleJoinResponse(std::move(shared));
    } else if (event == QLatin1String("scene:member_joined")) {
        onSceneMemberJoined.publish(SceneMemberEvent::fromJson(std::move(shared)));
    } else if (event == QLatin1String("scene:member_left")) {
        onSceneMemberLeft.publish(SceneMemberEvent::fromJson(std::move(shared)));
    } else if (event == QLatin1String("scene:lock_changed")) {
        // Updates the matching scene in scenes_ before publishing.
        _handleSceneLockChanged(std::move(shared));
    } else if (event == QLatin1String("scene:member_kicked")) {
        onSceneMemberKicked.publish(SceneMemberKickedEvent::fromJson(std::move(shared)));
    } else if (event == QLatin1String("entorno:new")) {
        onEntornoNew.publish(EntornoEvent::fromJson(std::move(shared)));
    } else if (event == QLatin1String("rate_limited")) {
        // The rate-limit event wraps the raw object without parsing it.
        onRateLimited.publish(RateLimitedEvent{std::move(shared)});
    } else if (event == QLatin1String("banned")) {
        // A ban frame that does not parse publishes nothing.
        _handleBanned(std::move(shared));
    } else if (event == QLatin1String("admin:announcement")) {
        onAdminAnnouncement.publish(AdminAnnouncementEvent::fromJson(std::move(shared)));
    } else if (event == QLatin1String("kicked")) {
        onUserKicked.publish(KickedEvent::fromJson(std::move(shared)));
    }
    // "scene:owner_changed", "radio:qrr", the "voice:" events (voice has its own
    // link) and unknown names: the received-event line is all they leave.
}

// A list holding a non-object ends the handler there: what was already replaced
// stays replaced, and nobody is notified.
void NetworkController::_handleServerState(const json::Json& object) {
    // Either list may be missing. With both missing nothing is replaced, but notify() still runs.
    if (const json::Json* users = listMember(object, "users")) {
        auto records = userRecordsFrom(*users);
        if (!records) return;
        users_ = std::move(*records);
    }
    if (const json::Json* scenes = listMember(object, "scenes")) {
        auto records = sceneRecordsFrom(*scenes);
        if (!records) return;
        scenes_ = std::move(*records);
    }
    notify();
}

// A missing or non-list "users" member, or a record that cannot be read, leaves users_ as it was
// and sends no notification.
void NetworkController::_handleUserList(const json::Json& object) {
    const json::Json* users = listMember(object, "users");
    if (!users) return;
    auto records = userRecordsFrom(*users);
    if (!records) return;
    users_ = std::move(*records);
    notify();
}

void NetworkController::_handleJoinResponse(EventObject object) {
    SceneJoinResponseEvent event = SceneJoinResponseEvent::fromJson(std::move(object));
    // sceneId_ only moves on an accepted answer that names a scene. A refusal, or an acceptance
    // without a sceneId, is still published but leaves the current scene unchanged.
    if (event.accepted && event.sceneId) {
        sceneId_ = *event.sceneId;
        notify();
    }
    onSceneJoinResponse.publish(event);
}

void NetworkController::_handleSceneLockChanged(EventObject object) {
    SceneLockChangedEvent event = SceneLockChangedEvent::fromJson(std::move(object));
    // Only the first scene with a matching id is updated. An unknown scene id skips notify(), but
    // the event is still published.
    for (SceneRecord& scene : scenes_) {
        if (scene.id == event.sceneId) {
            scene.setLocked(event.locked);
            notify();
            break;
        }
    }
    onSceneLockChanged.publish(event);
}

void NetworkController::_handleRadioMessage(EventObject object) {
    onRadioMessage.publish(RadioMessageEvent::fromJson(std::move(object)));
}

void NetworkController::_handleBanned(EventObject object) {
    QString error;
    std::optional<BannedEvent> event = BannedEvent::fromJson(std::move(object), &error);
    if (!event) {
        klog(kTag + QStringLiteral("Error parsing message: ") + error);
        return;
    }
    // All three fields are assigned even when absent, so a value left by an earlier block is
    // cleared rather than kept.
    accessBlockType_ = event->banType;
    accessBlockMessage_ = event->message;
    accessBlockDiscordCode_ = event->discordCode;
    // Once unauthenticated, the link's ping ticks stop sending, and a later socket close no longer
    // counts as a signed-in drop when the link decides whether to reconnect.
    link_.setAuthenticated(false);
    // The block fields are set before publishing, so subscribers can read them; the general
    // notification follows.
    onBanned.publish(*event);
    notify();
    klog(kTag + QStringLiteral("Received BAN event: ") + orNull(event->banType) + QStringLiteral(", ") +
         orNull(event->message));
}

}  // namespace kaleidra
