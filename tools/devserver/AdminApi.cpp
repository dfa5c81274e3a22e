/*
 * Handles "/admin" requests after checking the admin token. GET paths read the hub state, the
 * fault settings, stored reports and the current release. POST paths take a JSON object body and
 * act on the account directory, the chat hub, the shared fault state or the release book. The
 * release routes work only after setReleases has supplied a release book; without one they answer
 * 404. Timed faults are stored as deadlines on the scheduler clock and reported back as
 * milliseconds left.
 */
#include "AdminApi.h"

#include "SecretCompare.h"

#include "core/common/Logger.h"

namespace kaleidra::devserver {

using json::Json;
using json::OrderedJson;
using json::toStd;

namespace {

// Builds {"ok": true, ...} with the given members added in order. For example, ok({{"delivered",
// 3}}) gives {"ok":true,"delivered":3}.
HttpResponse ok(std::initializer_list<std::pair<const char*, OrderedJson>> members = {}) {
    OrderedJson body;
    body["ok"] = true;
    for (const auto& [name, value] : members) body[name] = value;
    return HttpResponse::json(200, body);
}

// Has three outcomes. An absent member gives nullopt. An integer from 0 to 24 h (86,400,000 ms)
// gives that value. Anything else gives -1, a marker that callers turn into a 400.
std::optional<qint64> optionalMs(const Json& body, const char* name) {
    const Json* value = json::member(body, {name});
    if (!value) return std::nullopt;
    const auto n = json::toInt(*value);
    if (!n || *n < 0 || *n > 24LL * 3600 * 1000) return -1;
    return n;
}

// The mode defaults to "reset" and the silence time to 30 s. The silence time is passed to the hub
// for every mode, even those that do not use it.
HttpResponse dropSockets(ChatHub& hub, const Json& body) {
    const QString mode = json::readString(body, {"mode"}, QStringLiteral("reset"));
    ChatHub::DropMode how = ChatHub::DropMode::Reset;
    if (mode == QLatin1String("close")) {
        how = ChatHub::DropMode::Close;
    } else if (mode == QLatin1String("silence")) {
        how = ChatHub::DropMode::Silence;
    } else if (mode != QLatin1String("reset")) {
        return HttpResponse::error(400, QStringLiteral("\"mode\" es reset, close o silence."));
    }
    const auto silence = optionalMs(body, "silenceMs");
    if (silence && *silence < 0) return HttpResponse::error(400, QStringLiteral("\"silenceMs\" no es válido."));
    return ok({{"dropped", hub.dropAllSockets(how, std::chrono::milliseconds(silence.value_or(30000)))}});
}

}  // namespace

AdminApi::AdminApi(QString adminToken, AccountDirectory& directory, ChatHub& hub, FaultState& faults,
                   ReportStore& reports, Scheduler& scheduler)
    : adminToken_(std::move(adminToken)), directory_(directory), hub_(hub), faults_(faults), reports_(reports),
      scheduler_(scheduler) {}

std::optional<HttpResponse> AdminApi::refuse(const HttpRequest& request) const {
    // An empty configured token turns every request away with 403, so no given token, not even an
    // empty one, can pass.
    if (adminToken_.isEmpty()) return HttpResponse::error(403, QStringLiteral("La API de administración está desactivada."));
    QByteArray given = request.bearerToken().toUtf8();
    // A bearer token takes precedence; the header is read only when no bearer token is present.
    if (given.isEmpty()) given = request.header("x-admin-token");
    if (!secretEquals(given, adminToken_.toUtf8())) {
        HttpResponse r = HttpResponse::error(401, QStringLiteral("Token de administración no válido."));
        // The 401 carries a WWW-Authenticate challenge that names the Bearer scheme.
        r.header("WWW-Authenticate", "Bearer");
        return r;
    }
    return std::nullopt;
}

HttpResponse AdminApi::handle(const HttpRequest& request) {
    if (auto refusal = refuse(request)) return std::move(*refusal);

    // Cuts the "/admin" prefix by length, without checking it, so "/admin/faults/reset" becomes
    // "/faults/reset".
    const QString path = request.path.mid(QStringLiteral("/admin").size());
    if (request.method == "GET") {
        if (path == QLatin1String("/state")) return state();
        if (path == QLatin1String("/faults")) return faultsState();
        if (path == QLatin1String("/reports")) return HttpResponse::json(200, reports_.reports());
        if (path == QLatin1String("/app-reports")) return HttpResponse::json(200, reports_.appReports());
        // Without a release book, "/release" falls through to 404 like any unknown path.
        if (path == QLatin1String("/release") && releases_) return HttpResponse::json(200, releases_->versionAnswer());
        return HttpResponse::error(404, QStringLiteral("No encontrado"));
    }
    // Methods other than GET and POST get 405. Only a POST gets its body parsed.
    if (request.method != "POST") return HttpResponse::error(405, QStringLiteral("Método no permitido"));

    // An empty or whitespace-only body counts as {}, so POSTs such as "/faults/reset" need no
    // body. Any other body must parse as a JSON object.
    const auto body = request.body.trimmed().isEmpty() ? std::optional<Json>(Json::object())
                                                       : json::parseObject(request.body.toStdString());
    if (!body) return HttpResponse::error(400, QStringLiteral("El cuerpo debe ser un objeto JSON."));
    if (path == QLatin1String("/announce")) return announce(*body);
    if (path == QLatin1String("/kick")) return kick(*body);
    if (path == QLatin1String("/ban")) return ban(*body);
    if (path == QLatin1String("/unban")) return unban(*body);
    if (path == QLatin1String("/presence")) return presence(*body);
    if (path == QLatin1String("/faults")) return faults(*body);
    if (path == QLatin1String("/faults/reset")) {
        // Reset replaces the whole fault state with its defaults and answers with the resulting
        // settings.
        faults_ = FaultState{};
        return faultsState();
    }
    // startsWith lets both "/release" and "/release/tamper" reach release(), which tells them
    // apart.
    if (path.startsWith(QLatin1String("/release")) && releases_) return release(path, *body);
    if (path == QLatin1String("/drop-sockets")) return dropSockets(hub_, *body);
    return HttpResponse::error(404, QStringLiteral("No encontrado"));
}


HttpResponse AdminApi::announce(const Json& body) {
    const Json* text = json::member(body, {"text"});
    // The text must be a JSON string. A missing serverId reads as empty, which makes the hub
    // deliver to every server.
    if (!text || !text->is_string()) return HttpResponse::error(400, QStringLiteral("Falta \"text\"."));
    const bool instant = json::readBool(body, {"instant"}, false);
    const int reached = hub_.announce(json::textOf(*text), instant, json::readString(body, {"serverId"}));
    klog(QStringLiteral("[DevServer] admin announcement (%1) to %2 users").arg(instant ? "instant" : "banner").arg(reached));
    return ok({{"delivered", reached}});
}

HttpResponse AdminApi::kick(const Json& body) {
    // find accepts an id or a user name matched without regard to case. The kick reason has a
    // default when absent.
    const AccountSeed* account = directory_.find(json::readString(body, {"user"}));
    if (!account) return HttpResponse::error(404, QStringLiteral("Usuario no encontrado."));
    const QString reason = json::readString(body, {"reason"}, QStringLiteral("Expulsado por administrador"));
    const int reached = hub_.kick(account->id, reason);
    klog(QStringLiteral("[DevServer] admin kick: %1").arg(account->username));
    return ok({{"delivered", reached}});
}

HttpResponse AdminApi::ban(const Json& body) {
    const AccountSeed* account = directory_.find(json::readString(body, {"user"}));
    if (!account) return HttpResponse::error(404, QStringLiteral("Usuario no encontrado."));
    const QString scope = json::readString(body, {"scope"}, QStringLiteral("global"));
    BanInfo ban;
    // The scope defaults to global. Any value other than "global" or "server" is refused, but only
    // after all the fields have been read.
    ban.global = scope == QLatin1String("global");
    ban.serverId = json::readString(body, {"serverId"});
    ban.message = json::readString(body, {"message"});
    ban.discordCode = json::readString(body, {"discordCode"});
    if (!ban.global && scope != QLatin1String("server")) return HttpResponse::error(400, QStringLiteral("\"scope\" es \"global\" o \"server\"."));
    if (!ban.global && !directory_.server(ban.serverId)) return HttpResponse::error(400, QStringLiteral("Falta un \"serverId\" válido."));
    // A global ban drops any serverId it was given, so later lookups treat it purely as global.
    if (ban.global) ban.serverId.clear();
    directory_.addBan(account->id, ban);
    // The ban is stored before anyone is notified, so it applies to later sign-ins even when the
    // user is offline. "delivered" is 0 or 1.
    const int reached = hub_.notifyBan(account->id, ban);
    klog(QStringLiteral("[DevServer] admin ban (%1): %2").arg(scope, account->username));
    return ok({{"delivered", reached}});
}

HttpResponse AdminApi::unban(const Json& body) {
    const AccountSeed* account = directory_.find(json::readString(body, {"user"}));
    if (!account) return HttpResponse::error(404, QStringLiteral("Usuario no encontrado."));
    // A missing scope means global. For a server unban the serverId is matched exactly, so an
    // unknown id simply removes nothing and answers "removed": false.
    const bool global = json::readString(body, {"scope"}, QStringLiteral("global")) == QLatin1String("global");
    const bool removed = directory_.removeBan(account->id, global, json::readString(body, {"serverId"}));
    return ok({{"removed", removed}});
}

HttpResponse AdminApi::presence(const Json& body) {
    const AccountSeed* account = directory_.find(json::readString(body, {"user"}));
    const Json* inGame = json::member(body, {"inGame"});
    const QString serverId = json::readString(body, {"serverId"});
    // An empty serverId is allowed; setInGame then applies the presence on every game server.
    if (!account) return HttpResponse::error(404, QStringLiteral("Usuario no encontrado."));
    if (!inGame || !inGame->is_boolean()) return HttpResponse::error(400, QStringLiteral("\"inGame\" debe ser true o false."));
    if (!serverId.isEmpty() && !directory_.server(serverId)) return HttpResponse::error(400, QStringLiteral("Servidor desconocido."));
    directory_.setInGame(account->id, serverId, inGame->get<bool>());
    return ok();
}

HttpResponse AdminApi::faults(const Json& body) {
    // Every value is validated before any is applied, so a bad field leaves the fault state
    // unchanged. Each timed fault becomes a deadline of now plus its ms. For example, silenceRpcMs
    // 5000 at 10 s gives silenceRpcUntil 15 s, and 0 ends the fault at once.
    const auto now = scheduler_.now();
    const auto pings = optionalMs(body, "silencePingsMs");
    const auto rpc = optionalMs(body, "silenceRpcMs");
    const auto refuse = optionalMs(body, "refuseConnectionsMs");
    const auto delay = optionalMs(body, "delayMs");
    const auto health = json::member(body, {"healthStatus"}) ? json::readOptionalInt(body, {"healthStatus"}) : std::nullopt;
    for (const auto& value : {pings, rpc, refuse, delay}) {
        if (value && *value < 0) return HttpResponse::error(400, QStringLiteral("Los tiempos son milisegundos entre 0 y 24 h."));
    }
    // healthStatus must be 0 or a code from 100 to 599. A member that is present but not an
    // integer also fails.
    if (json::member(body, {"healthStatus"}) && (!health || (*health != 0 && (*health < 100 || *health > 599)))) {
        return HttpResponse::error(400, QStringLiteral("\"healthStatus\" es 0 o un código HTTP."));
    }
    if (pings) faults_.silencePingsUntil = now + std::chrono::milliseconds(*pings);
    if (rpc) faults_.silenceRpcUntil = now + std::chrono::milliseconds(*rpc);
    if (refuse) faults_.refuseUntil = now + std::chrono::milliseconds(*refuse);
    if (delay) faults_.delayMs = static_cast<int>(*delay);
    if (health) faults_.healthStatus = static_cast<int>(*health);
    // refuseConnections is applied only when it is a boolean; any other type is ignored without an
    // error.
    if (const Json* flag = json::member(body, {"refuseConnections"}); flag && flag->is_boolean()) {
        faults_.refuseConnections = flag->get<bool>();
    }
    klog(QStringLiteral("[DevServer] faults changed"));
    return faultsState();
}

HttpResponse AdminApi::faultsState() const {
    const auto now = scheduler_.now();
    // The time left is clamped at 0, so a deadline already passed reads 0 rather than a negative
    // number.
    auto left = [now](std::chrono::milliseconds until) { return static_cast<std::int64_t>(std::max<qint64>(0, (until - now).count())); };
    OrderedJson body;
    body["ok"] = true;
    body["silencePingsMs"] = left(faults_.silencePingsUntil);
    body["silenceRpcMs"] = left(faults_.silenceRpcUntil);
    body["refuseConnectionsMs"] = left(faults_.refuseUntil);
    body["refuseConnections"] = faults_.refuseConnections;
    body["delayMs"] = faults_.delayMs;
    body["healthStatus"] = faults_.healthStatus;
    return HttpResponse::json(200, body);
}

HttpResponse AdminApi::state() const {
    OrderedJson servers = OrderedJson::object();
    // There is one entry per configured game server, keyed by its id, even when nobody is online
    // there.
    for (const GameServerSeed& s : directory_.servers()) servers[toStd(s.id)] = hub_.stateJson(s.id);
    OrderedJson body;
    body["connections"] = hub_.sessionCount();
    body["servers"] = std::move(servers);
    return HttpResponse::json(200, body);
}

HttpResponse AdminApi::release(const QString& path, const Json& body) {
    if (path == QLatin1String("/release/tamper")) {
        // "tampered" defaults to true, so an empty POST turns tampering on.
        releases_->setTampered(json::readBool(body, {"tampered"}, true));
        klog(QStringLiteral("[DevServer] admin: artefacts %1").arg(releases_->tampered() ? "tampered" : "genuine"));
        return ok({{"tampered", releases_->tampered()}});
    }
    if (path != QLatin1String("/release")) return HttpResponse::error(404, QStringLiteral("No encontrado"));
    const Json* changelog = json::member(body, {"changelog"});
    if (changelog && !changelog->is_array()) return HttpResponse::error(400, QStringLiteral("\"changelog\" debe ser una lista."));
    // An absent changelog is passed as nullopt, which is distinct from an empty list.
    const std::optional<QStringList> lines =
        changelog ? std::optional<QStringList>(json::readStringList(body, {"changelog"})) : std::nullopt;
    // publish returns an error text when it refuses the version, and that text is sent back with a
    // 400.
    if (auto error = releases_->publish(json::readString(body, {"version"}), lines)) {
        return HttpResponse::error(400, *error);
    }
    klog(QStringLiteral("[DevServer] admin: published version %1").arg(json::readString(body, {"version"})));
    return HttpResponse::json(200, releases_->versionAnswer());
}

}  // namespace kaleidra::devserver
