#pragma once

#include "core/common/JsonRead.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The events the server pushes, read leniently into plain values: an absent or
// null field takes its default, any other value is turned into text where text is
// expected, and alternative names are tried in order. Each event keeps the whole
// object as received in `raw`, shared by every subscriber and never modified.
namespace kaleidra {

using EventObject = std::shared_ptr<const json::Json>;

// "message:received": a chat line.
struct SceneMessageEvent {
    QString scope;                   // "scene" (default), "radio" or "entorno"
    QString fromUsername;            // "fromUsername" | "from" | "fromUser"; "Desconocido"
    QString fromUserId;              // "fromUserId" | "userId"
    QString fromTeam;                // "fromTeam" | "team"
    QString text;
    std::optional<QString> sceneId;  // absent: the current scene
    QString channel;                 // radio channel of a radio line
    EventObject raw;
    static SceneMessageEvent fromJson(EventObject event);
};

// "scene:vote_request": someone asks to join the user's scene.
struct SceneJoinRequestEvent {
    QString fromUsername;              // "fromUser"."username" when "fromUser" is an object, else "fromUsername"
    std::optional<QString> requestId;  // "requestId" | "id"; answered with respondJoinRequest
    EventObject raw;
    static SceneJoinRequestEvent fromJson(EventObject event);
};

// "scene:join_response": the owner's answer to the user's own join request.
struct SceneJoinResponseEvent {
    bool accepted = false;           // only a JSON true
    QString reason;                  // "timeout" when the owner did not answer
    std::optional<QString> sceneId;
    EventObject raw;
    static SceneJoinResponseEvent fromJson(EventObject event);
};

// "scene:member_joined" and "scene:member_left".
struct SceneMemberEvent {
    QString username;                // "username" | "user"
    QString userId;
    std::optional<QString> sceneId;  // absent: the current scene
    EventObject raw;
    static SceneMemberEvent fromJson(EventObject event);
};

// One element of "scene:history".
struct SceneHistoryItem {
    QString fromUsername;  // "fromUsername" | "from" | "author"; "Desconocido"
    QString fromUserId;    // "fromUserId" | "userId"
    QString fromTeam;      // "fromTeam" | "team"; "N/A"
    QString text;
    qint64 ts = 0;         // ms since the epoch; the arrival time when absent or unreadable
};

// The items of a "scene:history" event, or nullopt when "history" is not a list.
// Elements that are not objects carry no line and are skipped.
std::optional<QList<SceneHistoryItem>> sceneHistoryFrom(const json::Json& event, qint64 arrivalMs);

// "scene:lock_changed".
struct SceneLockChangedEvent {
    QString sceneId;
    bool locked = false;  // only a JSON true
    EventObject raw;
    static SceneLockChangedEvent fromJson(EventObject event);
};

// "scene:member_kicked": a member was removed from a scene.
struct SceneMemberKickedEvent {
    QString kickedUserId;
    std::optional<QString> newSceneId;  // the scene the removed user now owns
    EventObject raw;
    static SceneMemberKickedEvent fromJson(EventObject event);
};

// "entorno:new": an environment report.
struct EntornoEvent {
    QString fromUsername;                   // "Desconocido"
    std::optional<QString> fromUserId;
    QString text;
    QString fromTeam;                       // "N/A"
    QStringList targetTeams;                // a list, or the single code sent; {"TODOS"} when absent
    QString postal;                         // "meta"."postal", else "postal"
    EventObject raw;
    static EntornoEvent fromJson(EventObject event);
};

// "radio:message": a radio line.
struct RadioMessageEvent {
    QString fromUsername;
    QString fromUserId;
    QString fromTeam;
    QString text;
    QString channel;  // "policia", "bmb061pc" or "dt"
    EventObject raw;
    static RadioMessageEvent fromJson(EventObject event);
};

// "rate_limited": no fields are read.
struct RateLimitedEvent {
    EventObject raw;
};

// "banned": the user was banned during the session.
struct BannedEvent {
    std::optional<QString> banType;  // "banned_global", or a ban from this game server
    std::optional<QString> message;
    std::optional<QString> discordCode;
    EventObject raw;
    // nullopt, with `error` set, when one of the three is neither a string nor null.
    static std::optional<BannedEvent> fromJson(EventObject event, QString* error);
};

// "admin:announcement".
struct AdminAnnouncementEvent {
    QString text;
    bool instant = false;  // only a JSON true: full-screen popup instead of a banner
    EventObject raw;
    static AdminAnnouncementEvent fromJson(EventObject event);
};

// "kicked": the user is thrown off the server.
struct KickedEvent {
    QString reason;  // "Expulsado por administrador"
    EventObject raw;
    static KickedEvent fromJson(EventObject event);
};

}  // namespace kaleidra
