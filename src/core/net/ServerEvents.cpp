/*
 * Turns the objects the server pushes into the plain event structs, one fromJson per event type.
 * Each reader binds a reference to the shared object, fills its fields through the JsonRead
 * helpers with fallback names and defaults, and moves the pointer into raw last. The readers share
 * no state and may be called in any order. Of the fromJson readers only BannedEvent can refuse an
 * event; sceneHistoryFrom returns the history lines as a list of items rather than as an event
 * struct.
 */
#include "ServerEvents.h"

#include <charconv>

namespace kaleidra {

namespace {
// Sender name used when an event gives none; the chat, join request, history and environment
// readers all fall back to it.
const QString kUnknown = QStringLiteral("Desconocido");

// True only for a JSON boolean true; the text "true", the number 1 or an absent member all give
// false.
bool isTrue(const json::Json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Milliseconds given as an integer or as a text of decimal digits.
std::optional<qint64> millisFrom(const json::Json* value) {
    // A null pointer means the member was not found, which sceneHistoryFrom turns into the arrival
    // time.
    if (!value) return std::nullopt;
    if (value->is_number_integer() || value->is_number_unsigned()) return json::toInt(*value);
    if (!value->is_string()) return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    qint64 parsed = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // from_chars must consume the whole text: "1700000000000" gives that number, "12abc" stops
    // early so ptr != end, a value past qint64 sets ec, and a leading minus is refused here
    // although from_chars would accept it.
    if (ec != std::errc() || ptr != end || text.front() == '-') return std::nullopt;
    return parsed;
}
}  // namespace

SceneMessageEvent SceneMessageEvent::fromJson(EventObject event) {
    // e is bound before event is moved into raw, because the moved-from pointer is empty
    // afterwards; the object itself stays alive through out.raw.
    const json::Json& e = *event;
    SceneMessageEvent out;
    out.scope = json::readString(e, {"scope"}, QStringLiteral("scene"));
    // Names are tried left to right, so "from" is read only when "fromUsername" is absent or null,
    // and the fallback name only when all three are.
    out.fromUsername = json::readString(e, {"fromUsername", "from", "fromUser"}, kUnknown);
    out.fromUserId = json::readString(e, {"fromUserId", "userId"});
    out.fromTeam = json::readString(e, {"fromTeam", "team"});
    out.text = json::readString(e, {"text"});
    out.sceneId = json::readOptionalString(e, {"sceneId"});
    out.channel = json::readString(e, {"channel"});
    out.raw = std::move(event);
    return out;
}

SceneJoinRequestEvent SceneJoinRequestEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    SceneJoinRequestEvent out;
    const json::Json* fromUser = json::member(e, {"fromUser"});
    // A fromUser object wins outright: if it has no username the result is the fallback name, and
    // a top-level fromUsername is not consulted.
    if (fromUser && fromUser->is_object()) {
        out.fromUsername = json::readString(*fromUser, {"username"}, kUnknown);
    } else {
        out.fromUsername = json::readString(e, {"fromUsername"}, kUnknown);
    }
    out.requestId = json::readOptionalString(e, {"requestId", "id"});
    out.raw = std::move(event);
    return out;
}

SceneJoinResponseEvent SceneJoinResponseEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    SceneJoinResponseEvent out;
    // Example: "accepted": true gives true, while "accepted": "true" or 1 gives false.
    out.accepted = isTrue(e, "accepted");
    out.reason = json::readString(e, {"reason"});
    out.sceneId = json::readOptionalString(e, {"sceneId"});
    out.raw = std::move(event);
    return out;
}

SceneMemberEvent SceneMemberEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    SceneMemberEvent out;
    out.username = json::readString(e, {"username", "user"});
    out.userId = json::readString(e, {"userId"});
    out.sceneId = json::readOptionalString(e, {"sceneId"});
    out.raw = std::move(event);
    return out;
}

std::optional<QList<SceneHistoryItem>> sceneHistoryFrom(const json::Json& event, qint64 arrivalMs) {
    const json::Json* history = json::member(event, {"history"});
    // A missing or non-list history gives nullopt while an empty list gives an empty result, so
    // callers can tell history that was not sent from history with no lines.
    if (!history || !history->is_array()) return std::nullopt;
    QList<SceneHistoryItem> items;
    items.reserve(static_cast<qsizetype>(history->size()));
    for (const json::Json& h : *history) {
        if (!h.is_object()) continue;
        SceneHistoryItem item;
        item.fromUsername = json::readString(h, {"fromUsername", "from", "author"}, kUnknown);
        item.fromUserId = json::readString(h, {"fromUserId", "userId"});
        item.fromTeam = json::readString(h, {"fromTeam", "team"}, QStringLiteral("N/A"));
        item.text = json::readString(h, {"text"});
        // Example: ts 1700000000000 or "1700000000000" is kept, while ts "soon", "-5" or an absent
        // ts takes arrivalMs.
        item.ts = millisFrom(json::member(h, {"ts"})).value_or(arrivalMs);
        items.append(std::move(item));
    }
    return items;
}

SceneLockChangedEvent SceneLockChangedEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    SceneLockChangedEvent out;
    out.sceneId = json::readString(e, {"sceneId"});
    out.locked = isTrue(e, "locked");
    out.raw = std::move(event);
    return out;
}

SceneMemberKickedEvent SceneMemberKickedEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    SceneMemberKickedEvent out;
    out.kickedUserId = json::readString(e, {"kickedUserId"});
    out.newSceneId = json::readOptionalString(e, {"newSceneId"});
    out.raw = std::move(event);
    return out;
}

EntornoEvent EntornoEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    EntornoEvent out;
    out.fromUsername = json::readString(e, {"fromUsername"}, kUnknown);
    out.fromUserId = json::readOptionalString(e, {"fromUserId"});
    out.text = json::readString(e, {"text"});
    out.fromTeam = json::readString(e, {"fromTeam"}, QStringLiteral("N/A"));
    // A list is read as a list, any other value becomes a one-element list of its text, and no
    // member gives the everyone code.
    if (const json::Json* target = json::member(e, {"targetTeam"})) {
        out.targetTeams = target->is_array() ? json::readStringList(e, {"targetTeam"})
                                             : QStringList{json::textOf(*target)};
    } else {
        out.targetTeams = QStringList{QStringLiteral("TODOS")};
    }
    const json::Json& meta = json::readObject(e, {"meta"});
    // When meta has a postal member, its value is used even if it reads as empty text; the
    // top-level postal is read only otherwise.
    if (json::member(meta, {"postal"})) {
        out.postal = json::readString(meta, {"postal"});
    } else {
        out.postal = json::readString(e, {"postal"});
    }
    out.raw = std::move(event);
    return out;
}

RadioMessageEvent RadioMessageEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    RadioMessageEvent out;
    out.fromUsername = json::readString(e, {"fromUsername"});
    out.fromUserId = json::readString(e, {"fromUserId"});
    out.fromTeam = json::readString(e, {"fromTeam"});
    out.text = json::readString(e, {"text"});
    out.channel = json::readString(e, {"channel"});
    out.raw = std::move(event);
    return out;
}

std::optional<BannedEvent> BannedEvent::fromJson(EventObject event, QString* error) {
    const json::Json& e = *event;
    BannedEvent out;
    // Unlike the other readers this one is strict: absent or null is accepted, but a number,
    // object or list in any of the three names rejects the whole event before anything is read.
    for (const char* name : {"banType", "message", "discordCode"}) {
        auto it = e.find(name);
        if (it != e.end() && !it->is_null() && !it->is_string()) {
            if (error) *error = QStringLiteral("\"%1\" of \"banned\" is not a string").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    out.banType = json::readOptionalString(e, {"banType"});
    out.message = json::readOptionalString(e, {"message"});
    out.discordCode = json::readOptionalString(e, {"discordCode"});
    out.raw = std::move(event);
    return out;
}

AdminAnnouncementEvent AdminAnnouncementEvent::fromJson(EventObject event) {
    const json::Json& e = *event;
    AdminAnnouncementEvent out;
    out.text = json::readString(e, {"text"});
    out.instant = isTrue(e, "instant");
    out.raw = std::move(event);
    return out;
}

KickedEvent KickedEvent::fromJson(EventObject event) {
    KickedEvent out;
    // The default reason applies when the server sends no reason or a null one.
    out.reason = json::readString(*event, {"reason"}, QStringLiteral("Expulsado por administrador"));
    out.raw = std::move(event);
    return out;
}

}  // namespace kaleidra
