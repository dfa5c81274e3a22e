/*
 * Routes chat frames from online users. message sends scene lines to the scene coordinator, or
 * sends entorno notices to chosen service teams on the sender's server. radio broadcasts to the
 * teams of a channel and keeps a bounded history per server and channel, which radioHistoryFor
 * hands out. Sends pass checkedText and then allow, which applies the per-user rate limiter;
 * refusals go back through the Refuse callback as {ok:false, error, message}, while rate limiting
 * answers the sender directly.
 */
#include "MessageRouter.h"

#include <QDateTime>

#include <algorithm>

namespace kaleidra::devserver {

using json::Json;
using json::OrderedJson;
using json::toStd;
using namespace std::chrono_literals;

namespace {

// kTeams includes CIVIL and backs isTeam; kServiceTeams leaves it out and is the only set an
// entorno may address.
const QStringList kTeams{"CNP", "GC", "PL", "BOMBEROS", "061", "PC", "DT", "CIVIL"};
const QStringList kServiceTeams{"CNP", "GC", "PL", "061", "BOMBEROS", "PC", "DT"};

QStringList channelTeams(const QString& channel) {
    // Unknown channels give an empty list, which radio refuses.
    if (channel == QLatin1String("policia")) return {"CNP", "GC", "PL"};
    if (channel == QLatin1String("bmb061pc")) return {"BOMBEROS", "061", "PC"};
    if (channel == QLatin1String("dt")) return {"DT"};
    return {};
}

QString channelOfTeam(const QString& team) {
    // Case-insensitive; CIVIL and any unknown team map to no channel.
    for (const char* channel : {"policia", "bmb061pc", "dt"}) {
        if (channelTeams(QLatin1String(channel)).contains(team.toUpper())) return QLatin1String(channel);
    }
    return {};
}

OrderedJson refusal(const char* code, const QString& message) {
    OrderedJson result;
    result["ok"] = false;
    result["error"] = code;
    result["message"] = toStd(message);
    return result;
}

// The audience of an entorno: one team code, "TODOS", or a list of them.
std::optional<QStringList> entornoAudience(const Json* target) {
    QStringList wanted;
    if (target && target->is_string()) {
        wanted.append(json::textOf(*target).trimmed().toUpper());
    } else if (target && target->is_array() && !target->empty() && target->size() <= 16) {
        for (const Json& item : *target) {
            if (!item.is_string()) return std::nullopt;
            wanted.append(json::textOf(item).trimmed().toUpper());
        }
    } else {
        return std::nullopt;
    }
    QStringList teams;
    for (const QString& code : wanted) {
        if (code == QLatin1String("TODOS")) {
            teams += kServiceTeams;
        } else if (kServiceTeams.contains(code)) {
            teams.append(code);
        } else {
            return std::nullopt;
        }
    }
    teams.removeDuplicates();
    return teams;
}

bool isPostal(const QString& postal) {
    if (postal.isEmpty() || postal.size() > 8) return false;
    // Only 1 to 8 characters, each a digit.
    return std::all_of(postal.begin(), postal.end(), [](QChar c) { return c.isDigit(); });
}

qint64 wallClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

MessageRouter::MessageRouter(const DevConfig& config, ChatOutbox& outbox, SceneCoordinator& scenes, Scheduler& scheduler)
    : config_(config), outbox_(outbox), scenes_(scenes), scheduler_(scheduler),
      limiter_(config.rateMaxMessages, std::chrono::milliseconds(config.rateWindowMs)) {}

// Trimmed and case-insensitive, and CIVIL counts as a team here.
bool MessageRouter::isTeam(const QString& label) { return kTeams.contains(label.trimmed().toUpper()); }

std::optional<QString> MessageRouter::checkedText(const Json& payload, const Refuse& refuse) const {
    const Json* value = json::member(payload, {"text"});
    // Checked in order: missing or not a string, blank after trimming, then too long. The length
    // is that of the untrimmed text, which is also what is returned.
    if (!value || !value->is_string()) {
        refuse(refusal("invalid_payload", QStringLiteral("Falta el texto del mensaje.")));
        return std::nullopt;
    }
    const QString text = json::textOf(*value);
    if (text.trimmed().isEmpty()) {
        refuse(refusal("empty_message", QStringLiteral("El mensaje está vacío.")));
        return std::nullopt;
    }
    if (text.size() > config_.maxMessageLength) {
        refuse(refusal("message_too_long",
                       QStringLiteral("El mensaje es demasiado largo (máximo %1 caracteres).").arg(config_.maxMessageLength)));
        return std::nullopt;
    }
    return text;
}

void MessageRouter::message(const OnlineUser& from, const Json& payload, const Refuse& refuse) {
    const auto text = checkedText(payload, refuse);
    if (!text) return;
    // Without a scope the message is a scene line; scene lines always go through the limiter,
    // since their key is empty.
    const QString scope = json::readString(payload, {"scope"}, QStringLiteral("scene"));
    if (scope == QLatin1String("scene")) {
        if (allow(from, {})) scenes_.sceneLine(from, *text, wallClockMs());
        return;
    }
    if (scope != QLatin1String("entorno")) return refuse(refusal("invalid_scope", QStringLiteral("Ámbito de mensaje no válido.")));

    const Json& meta = json::readObject(payload, {"meta"});
    // targetTeam and postal are read from meta first and from the top level only when meta lacks
    // them.
    const Json* target = json::member(meta, {"targetTeam"});
    if (!target) target = json::member(payload, {"targetTeam"});
    const QString postal = json::member(meta, {"postal"}) ? json::readString(meta, {"postal"}).trimmed()
                                                          : json::readString(payload, {"postal"}).trimmed();
    if (!entornoAudience(target)) return refuse(refusal("invalid_target", QStringLiteral("Equipo de destino no válido.")));
    if (!isPostal(postal)) {
        return refuse(refusal("invalid_postal", QStringLiteral("Debes incluir la postal (formato: postal NNN).")));
    }
    // Text and postal together form the key that lets per-team copies of one entorno through
    // allow.
    if (allow(from, *text + QLatin1Char('\n') + postal)) sendEntorno(from, *text, *target, postal);
}

void MessageRouter::sendEntorno(const OnlineUser& from, const QString& text, const Json& target, const QString& postal) {
    const QStringList audience = entornoAudience(&target).value_or(QStringList{});
    OrderedJson frame;
    frame["event"] = "entorno:new";
    frame["fromUsername"] = toStd(from.username);
    frame["fromUserId"] = toStd(from.id);
    frame["fromTeam"] = toStd(from.team);
    frame["text"] = toStd(text);
    if (target.is_string()) {
        frame["targetTeam"] = toStd(json::textOf(target).trimmed().toUpper());
    } else {
        OrderedJson list = OrderedJson::array();
        for (const Json& item : target) list.push_back(toStd(json::textOf(item).trimmed().toUpper()));
        frame["targetTeam"] = std::move(list);
    }
    frame["postal"] = toStd(postal);
    OrderedJson meta;
    meta["postal"] = toStd(postal);
    frame["meta"] = std::move(meta);
    frame["ts"] = wallClockMs();
    const QString line = QString::fromStdString(json::dump(frame));
    // Only users on the sender's server whose team is in the audience receive it; the sender too,
    // only by team.
    for (const OnlineUser* user : outbox_.usersOn(from.serverId)) {
        if (audience.contains(user->team.toUpper())) outbox_.sendTextToUser(user->id, line);
    }
}

void MessageRouter::radio(const OnlineUser& from, const Json& payload, const Refuse& refuse) {
    const Json* channelValue = json::member(payload, {"channel"});
    const QString channel = (channelValue && channelValue->is_string()) ? json::textOf(*channelValue) : QString();
    const QStringList teams = channelTeams(channel);
    // The channel is checked before the text, so a bad channel wins over a bad text.
    if (teams.isEmpty()) return refuse(refusal("invalid_channel", QStringLiteral("Canal de radio no válido.")));
    const auto text = checkedText(payload, refuse);
    if (!text) return;
    if (from.team.toUpper() == QLatin1String("CIVIL")) {
        return refuse(refusal("radio_forbidden", QStringLiteral("La radio no está disponible para civiles.")));
    }
    if (!allow(from, {})) return;

    OrderedJson frame;
    frame["event"] = "radio:message";
    frame["channel"] = toStd(channel);
    frame["fromUsername"] = toStd(from.username);
    frame["fromUserId"] = toStd(from.id);
    frame["fromTeam"] = toStd(from.team);
    frame["text"] = toStd(*text);
    frame["ts"] = wallClockMs();
    const QString line = QString::fromStdString(json::dump(frame));
    for (const OnlineUser* user : outbox_.usersOn(from.serverId)) {
        // The sender always gets the echo, even when not on one of the channel's teams.
        if (user->id == from.id || teams.contains(user->team.toUpper())) outbox_.sendTextToUser(user->id, line);
    }
    // Keyed by server and channel; the oldest frames drop once radioHistoryLimit is exceeded.
    auto& history = radioHistory_[from.serverId + QLatin1Char('/') + channel];
    history.push_back(std::move(frame));
    while (static_cast<int>(history.size()) > config_.radioHistoryLimit) history.pop_front();
}

OrderedJson MessageRouter::radioHistoryFor(const OnlineUser& user) const {
    OrderedJson byChannel = OrderedJson::object();
    const QString channel = channelOfTeam(user.team);
    // Users without a channel get an empty object.
    if (channel.isEmpty()) return byChannel;
    OrderedJson lines = OrderedJson::array();
    for (const OrderedJson& line : radioHistory_.value(user.serverId + QLatin1Char('/') + channel)) lines.push_back(line);
    byChannel[toStd(channel)] = std::move(lines);
    return byChannel;
}

void MessageRouter::forget(const QString& userId) {
    limiter_.forget(userId);
    lastEntorno_.remove(userId);
}

bool MessageRouter::allow(const OnlineUser& from, const QString& entornoKey) {
    const auto now = scheduler_.now();
    // One entorno addressed to several teams arrives as one frame per team: it counts once.
    LastEntorno& last = lastEntorno_[from.id];
    // A repeat within 2 s passes without using the limiter and moves the time forward. Example:
    // the same key at 0 s, 1.5 s and 3 s passes each time, because each copy is under 2 s after
    // the one before.
    if (!entornoKey.isEmpty() && entornoKey == last.key && now - last.at < 2s) {
        last.at = now;
        return true;
    }
    const auto wait = limiter_.tryAcquire(from.id, now);
    // The sender is told how long to wait; Refuse is not called.
    if (wait > 0ms) {
        OrderedJson limited;
        limited["event"] = "rate_limited";
        limited["retryAfterMs"] = static_cast<std::int64_t>(wait.count());
        limited["message"] = "Espera antes de enviar otro mensaje";
        outbox_.sendToUser(from.id, limited);
        return false;
    }
    // Only an entorno that got through records its key.
    if (!entornoKey.isEmpty()) last = LastEntorno{entornoKey, now};
    return true;
}

}  // namespace kaleidra::devserver
