/*
 * Answers the public HTTP endpoints that the app and the browser use: health, sessions looked up
 * by token, the server list, the sign-in pages, voice tokens, reports, version and downloads,
 * avatar thumbnails and static images. handle dispatches on path and method. Most endpoints
 * identify the caller by bearer token through AccountDirectory. Live player counts come from
 * ChatHub, injected faults from FaultState, and report limits from ReportStore. Absolute addresses
 * are built from the baseUrl callback, so they follow a configured public address. When a
 * ReleaseBook is set, it answers "/api/version" and its downloads before the config-based routes
 * are reached.
 */
#include "HttpApi.h"

#include "HtmlPages.h"
#include "LiveKitToken.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace kaleidra::devserver {

using json::Json;
using json::OrderedJson;
using json::toStd;

namespace {

// Sends 405 with an Allow header that names the methods the path does accept.
HttpResponse methodNotAllowed(const char* allow) {
    HttpResponse r = HttpResponse::error(405, QStringLiteral("Método no permitido"));
    r.header("Allow", allow);
    return r;
}

// Returns the trimmed text only if the member exists, is a JSON string, is non-empty after
// trimming and has at most maxLength UTF-16 units. For example, "   " gives nothing, and a
// 1001-character reason with a maximum of 1000 gives nothing.
std::optional<QString> boundedString(const Json& object, const char* name, int maxLength) {
    const Json* value = json::member(object, {name});
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = json::textOf(*value).trimmed();
    if (text.isEmpty() || text.size() > maxLength) return std::nullopt;
    return text;
}

// Splits a Cookie header on ';' and returns the first item whose name is followed directly by '='.
// For "a=1; ab=2", asking for "ab" gives "2", and "a" never matches "ab". Returns an empty string
// when the cookie is absent.
QString cookieValue(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith(name + '=')) return QString::fromUtf8(item.mid(name.size() + 1));
    }
    return {};
}

}  // namespace

HttpApi::HttpApi(const DevConfig& config, AccountDirectory& directory, ChatHub& hub, FaultState& faults,
                 ReportStore& reports, Scheduler& scheduler, std::function<QString()> baseUrl)
    : config_(config), directory_(directory), hub_(hub), faults_(faults), reports_(reports), scheduler_(scheduler),
      baseUrl_(std::move(baseUrl)) {}

HttpResponse HttpApi::handle(const HttpRequest& request) {
    const QString& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    // The two report paths are tested before the GET filter, so on these paths any method other
    // than POST gets 405 naming POST.
    if (path == QLatin1String("/api/reports")) return post ? report(request) : methodNotAllowed("POST");
    if (path == QLatin1String("/api/app-reports")) return post ? appReport(request) : methodNotAllowed("POST");
    // Everything below accepts only GET. Any other method gets 405 here, even on a path that would
    // otherwise give 404.
    if (!get) return methodNotAllowed("GET, HEAD");

    if (path == QLatin1String("/health")) return health();
    if (path == QLatin1String("/token-session")) return tokenSession(request);
    if (path == QLatin1String("/servers")) return servers(request);
    if (path == QLatin1String("/login")) return loginPage(request);
    if (path == QLatin1String("/login/select")) return loginSelect(request);
    if (path == QLatin1String("/api/livekit/token")) return livekitToken(request);
    // A release book takes precedence, so the config-based "/api/version" below is reached only
    // when none is set.
    if (releases_ && path == QLatin1String("/api/version")) return HttpResponse::json(200, releases_->versionAnswer());
    if (releases_) {
        if (auto download = releases_->serve(path)) return *download;
    }
    if (path == QLatin1String("/api/version")) return version();
    // Served only when a Windows URL is configured and the path matches it exactly.
    if (!config_.windowsUrl.isEmpty() && path == config_.windowsUrl) return installer();
    if (path == QLatin1String("/thumbnails/v1/users/avatar-headshot")) return thumbnails(request);
    if (path == QLatin1String("/terms")) return HttpResponse::html(200, HtmlPages::terms());
    if (path == QLatin1String("/privacy")) return HttpResponse::html(200, HtmlPages::privacy());
    if (path == QLatin1String("/dashboard")) return HttpResponse::html(200, HtmlPages::dashboard());
    if (path == QLatin1String("/")) return index();
    if (path.startsWith(QLatin1String("/static/"))) {
        // "/static/" is eight characters long, so "/static/avatars/5.png" is looked up as
        // "avatars/5.png". Anything found is sent as PNG and cached for an hour. Unknown names
        // fall through to 404.
        if (auto image = assets_.find(path.mid(8))) {
            HttpResponse r = HttpResponse::bytes(200, *image, "image/png");
            r.header("Cache-Control", "public, max-age=3600");
            return r;
        }
    }
    return HttpResponse::error(404, QStringLiteral("No encontrado"));
}

HttpResponse HttpApi::health() const {
    OrderedJson body;
    // A healthStatus of 0 or 200 both mean healthy. Any other value, such as 503, becomes the
    // status and comes with "unavailable".
    if (faults_.healthStatus != 0 && faults_.healthStatus != 200) {
        body["status"] = "unavailable";
        return HttpResponse::json(faults_.healthStatus, body);
    }
    body["status"] = "ok";
    return HttpResponse::json(200, body);
}

HttpResponse HttpApi::tokenSession(const HttpRequest& request) const {
    // The token is read from the query, not from the Authorization header. An unknown or missing
    // token gives 401 with a null session and a null user.
    const AccountSeed* account = directory_.byToken(request.queryItem(QStringLiteral("token")));
    if (!account) {
        OrderedJson body;
        body["session"] = nullptr;
        body["user"] = nullptr;
        return HttpResponse::json(401, body);
    }
    OrderedJson session;
    session["userId"] = toStd(account->id);
    // The expiry is not stored: it is always thirty days from the moment of the request.
    session["expiresAt"] = toStd(QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate));
    OrderedJson user;
    user["id"] = toStd(account->id);
    user["name"] = toStd(account->username);
    // Email is included only when the account has one.
    if (!account->email.isEmpty()) user["email"] = toStd(account->email);
    user["image"] = toStd(avatarUrl(account->robloxId));
    // Sent as a string, not as a number.
    user["robloxId"] = toStd(QString::number(account->robloxId));
    OrderedJson body;
    body["session"] = std::move(session);
    body["user"] = std::move(user);
    return HttpResponse::json(200, body);
}

HttpResponse HttpApi::servers(const HttpRequest& request) const {
    // Requires a known bearer token.
    if (!bearer(request)) return HttpResponse::error(401, QStringLiteral("No autenticado"));
    OrderedJson list = OrderedJson::array();
    for (const GameServerSeed& s : directory_.servers()) {
        OrderedJson item;
        item["id"] = toStd(s.id);
        item["name"] = toStd(s.name);
        item["description"] = toStd(s.description);
        item["favourite"] = s.favourite;
        // Adds the seeded count to the live count from the hub. A seed of 3 with 2 players online
        // reports 5.
        item["connected"] = s.connected + hub_.onlineCount(s.id);
        // A path such as "/static/x.png" is made absolute against the base address.
        if (!s.image.isEmpty()) item["image"] = toStd(absolute(s.image));
        list.push_back(std::move(item));
    }
    OrderedJson body;
    body["servers"] = std::move(list);
    return HttpResponse::json(200, body);
}

bool HttpApi::isLoopbackCallback(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty() || url.hasFragment()) return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"));
}

HttpResponse HttpApi::loginPage(const HttpRequest& request) const {
    const QString callback = request.queryItem(QStringLiteral("callbackURL"));
    if (!isLoopbackCallback(callback)) {
        return HttpResponse::html(400, HtmlPages::loginRefused(
            QStringLiteral("La dirección de retorno no es válida: solo se admiten direcciones de este equipo "
                           "(localhost o 127.0.0.1).")));
    }
    std::vector<LoginChoice> choices;
    for (const AccountSeed& account : directory_.accounts()) {
        LoginChoice choice{account.id, account.username, account.robloxId, {}};
        // Adds one note per ban: "Baneo global" for a global ban, otherwise the server's name, or
        // the raw server id when no server has that id.
        for (const BanInfo& ban : directory_.bansOf(account.id)) {
            const GameServerSeed* server = directory_.server(ban.serverId);
            choice.notes.append(ban.global ? QStringLiteral("Baneo global")
                                           : QStringLiteral("Baneado en %1").arg(server ? server->name : ban.serverId));
        }
        // An account is marked out of the game only when it is neither in game everywhere nor
        // listed in any server.
        if (!account.inGameEverywhere && account.inGameServers.isEmpty()) choice.notes.append(QStringLiteral("Fuera del juego"));
        choices.push_back(std::move(choice));
    }
    return HttpResponse::html(200, HtmlPages::login(choices, callback));
}

HttpResponse HttpApi::loginSelect(const HttpRequest& request) const {
    const QString callback = request.queryItem(QStringLiteral("callbackURL"));
    const AccountSeed* account = directory_.byId(request.queryItem(QStringLiteral("account")));
    // The callback is checked before the account, so a bad callback gives 400 even when the
    // account exists.
    if (!isLoopbackCallback(callback)) {
        return HttpResponse::html(400, HtmlPages::loginRefused(QStringLiteral("La dirección de retorno no es válida.")));
    }
    if (!account) return HttpResponse::html(404, HtmlPages::loginRefused(QStringLiteral("Esa cuenta no existe.")));
    QUrl target(callback, QUrl::StrictMode);
    QUrlQuery query(target);
    // Any token already present in the callback is removed, so the redirect carries only this
    // account's token.
    query.removeAllQueryItems(QStringLiteral("token"));
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(account->token)));
    target.setQuery(query);
    HttpResponse r = HttpResponse::redirect(target);
    // The redirect also carries a small HTML page. The first header's value is replaced with the
    // HTML content type to match that body.
    r.body = HtmlPages::redirecting(account->username).toUtf8();
    r.headers[0].second = "text/html; charset=utf-8";
    return r;
}

HttpResponse HttpApi::livekitToken(const HttpRequest& request) const {
    const AccountSeed* account = bearer(request);
    if (!account) return HttpResponse::error(401, QStringLiteral("No autenticado"));
    const QString sceneId = request.queryItem(QStringLiteral("sceneId"));
    // sceneId must be 1 to 128 characters long.
    if (sceneId.isEmpty() || sceneId.size() > 128) return HttpResponse::error(400, QStringLiteral("Falta sceneId"));
    // When membership is required, the caller must currently be in that scene on the chat hub.
    if (config_.voiceTokenRequiresMembership && !hub_.isInScene(account->id, sceneId)) {
        return HttpResponse::error(403, QStringLiteral("No estás en esa escena."));
    }
    // An empty "livekit"."url" names this devserver's own room server.
    QString wsUrl = config_.livekitUrl;
    if (wsUrl.isEmpty() && config_.voice.enabled) wsUrl = QStringLiteral("ws") + baseUrl_().mid(4);
    // Without a signing secret or a usable address, voice is reported as not configured.
    if (config_.livekitApiSecret.isEmpty() || wsUrl.isEmpty()) {
        return HttpResponse::error(503, QStringLiteral("La voz no está configurada en este servidor."));
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The time window opens ten seconds before now and closes livekitTokenTtlSeconds after now
    // (21600 by default, which is six hours). The room is "kaleidra-" followed by the scene id,
    // and that room name is returned too.
    LiveKitToken::Grant grant{config_.livekitApiKey, account->id, account->username,
                              QStringLiteral("kaleidra-") + sceneId, now - 10, now + config_.livekitTokenTtlSeconds};
    OrderedJson body;
    body["token"] = toStd(LiveKitToken::sign(grant, config_.livekitApiSecret.toUtf8()));
    body["wsUrl"] = toStd(wsUrl);
    body["roomName"] = toStd(grant.room);
    return HttpResponse::json(200, body);
}

// Checks run in this order: caller, JSON object, reported user, reason, context shape,
// self-report, the reported user's existence, and finally the rate limit. The rate limit is
// therefore consulted only for reports that are otherwise valid.
HttpResponse HttpApi::report(const HttpRequest& request) {
    const AccountSeed* account = bearer(request);
    if (!account) return HttpResponse::error(401, QStringLiteral("No autenticado"));
    const auto body = json::parseObject(request.body.toStdString());
    if (!body) return HttpResponse::error(400, QStringLiteral("El cuerpo debe ser un objeto JSON."));
    const auto reported = boundedString(*body, "reportedUserId", 128);
    const auto reason = boundedString(*body, "reason", 1000);
    const QString serverId = json::readString(*body, {"serverId"});
    const Json* context = json::member(*body, {"messageContext"});
    if (!reported) return HttpResponse::error(400, QStringLiteral("Falta el usuario reportado."));
    if (!reason) return HttpResponse::error(400, QStringLiteral("El motivo es obligatorio (máximo 1000 caracteres)."));
    // When present, messageContext must be an array of at most 50 entries. The entries themselves
    // are not inspected.
    if (context && (!context->is_array() || context->size() > 50)) {
        return HttpResponse::error(400, QStringLiteral("El contexto del reporte no es válido."));
    }
    if (*reported == account->id) return HttpResponse::error(400, QStringLiteral("No puedes reportarte a ti mismo."));
    if (!directory_.byId(*reported)) return HttpResponse::error(404, QStringLiteral("Usuario no encontrado."));
    if (const auto wait = reports_.admit(account->id, scheduler_.now()); wait.count() > 0) {
        HttpResponse r = HttpResponse::error(429, QStringLiteral("Has enviado demasiados reportes. Espera un poco."));
        // The wait is in milliseconds, and Retry-After rounds it up to whole seconds: 1500 ms
        // gives 2, and 1 ms gives 1.
        r.header("Retry-After", QByteArray::number((wait.count() + 999) / 1000));
        return r;
    }
    OrderedJson stored;
    stored["reporterId"] = toStd(account->id);
    stored["reporterName"] = toStd(account->username);
    stored["serverId"] = toStd(serverId);
    stored["reportedUserId"] = toStd(*reported);
    stored["reason"] = toStd(*reason);
    // The context is converted into the ordered JSON type by dumping it and parsing it again
    // without exceptions. An absent context is stored as [].
    stored["messageContext"] = OrderedJson::parse(json::dump(context ? *context : Json::array()), nullptr, false);
    stored["receivedAt"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    OrderedJson answer;
    answer["ok"] = true;
    answer["id"] = toStd(reports_.addReport(std::move(stored)));
    return HttpResponse::json(201, answer);
}

// Identifies the caller by bearer token, or failing that by the "better-auth.session_token"
// cookie. Unlike report, this endpoint has no rate limit and answers 200.
HttpResponse HttpApi::appReport(const HttpRequest& request) {
    const AccountSeed* account = bearer(request);
    if (!account) account = directory_.byToken(cookieValue(request.header("cookie"), "better-auth.session_token"));
    if (!account) return HttpResponse::error(401, QStringLiteral("No autenticado"));
    const auto body = json::parseObject(request.body.toStdString());
    if (!body) return HttpResponse::error(400, QStringLiteral("El cuerpo debe ser un objeto JSON."));
    const auto title = boundedString(*body, "title", 200);
    const auto description = boundedString(*body, "description", 5000);
    const Json* images = json::member(*body, {"images"});
    if (!title || !description) return HttpResponse::error(400, QStringLiteral("El título y la descripción son obligatorios."));
    // images is optional. When present, it must be an array of at most five strings, each at most
    // 2000 UTF-8 bytes long.
    bool imagesOk = !images || (images->is_array() && images->size() <= 5);
    // Iterates over an empty array when images is absent or already invalid, so the per-item
    // checks run only on a valid array.
    for (const Json& image : images && imagesOk ? *images : Json::array()) {
        imagesOk = imagesOk && image.is_string() && image.get_ref<const std::string&>().size() <= 2000;
    }
    if (!imagesOk) return HttpResponse::error(400, QStringLiteral("\"images\" debe ser una lista de direcciones."));
    OrderedJson stored;
    stored["reporterId"] = toStd(account->id);
    stored["title"] = toStd(*title);
    stored["description"] = toStd(*description);
    stored["images"] = OrderedJson::parse(json::dump(images ? *images : Json::array()), nullptr, false);
    stored["receivedAt"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    OrderedJson answer;
    answer["ok"] = true;
    answer["id"] = toStd(reports_.addAppReport(std::move(stored)));
    return HttpResponse::json(200, answer);
}

HttpResponse HttpApi::version() const {
    OrderedJson body;
    body["version"] = toStd(config_.latestVersion);
    OrderedJson changelog = OrderedJson::array();
    for (const QString& line : config_.changelog) changelog.push_back(toStd(line));
    body["changelog"] = std::move(changelog);
    // The "windows" member is included only when a Windows URL is configured.
    if (!config_.windowsUrl.isEmpty()) {
        OrderedJson windows;
        windows["url"] = toStd(config_.windowsUrl);
        windows["filename"] = toStd(config_.windowsFilename);
        body["windows"] = std::move(windows);
    }
    return HttpResponse::json(200, body);
}

HttpResponse HttpApi::installer() const {
    HttpResponse r;
    r.header("Content-Type", "application/octet-stream");
    // Every character outside A-Z, a-z, 0-9, '.', '_' and '-' becomes '_', so "Kaleidra Setup
    // 1.2.exe" is sent as "Kaleidra_Setup_1.2.exe". This keeps quotes out of the header value.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = config_.windowsFilename;
    name.replace(unsafe, QStringLiteral("_"));
    // An empty filename sends no Content-Disposition header.
    if (!name.isEmpty()) r.header("Content-Disposition", "attachment; filename=\"" + name.toLatin1() + '"');
    // Serves the file on disk when one is configured; otherwise it serves the configured number of
    // placeholder bytes.
    if (!config_.windowsFile.isEmpty()) {
        r.filePath = config_.windowsFile;
    } else {
        r.placeholderBytes = config_.windowsPlaceholderBytes;
    }
    return r;
}

HttpResponse HttpApi::thumbnails(const HttpRequest& request) const {
    // userIds is split on commas and empty pieces are skipped, so "1,,2" gives two ids.
    const QStringList ids = request.queryItem(QStringLiteral("userIds")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    OrderedJson data = OrderedJson::array();
    // Valid input has 1 to 100 ids, each a positive integer after trimming. The first bad id, as
    // in "1,-5", stops the loop, and the whole request is answered with 400 and code 4. An empty
    // list also gives 400.
    bool valid = !ids.isEmpty() && ids.size() <= 100;
    for (const QString& text : ids) {
        bool ok = false;
        const qint64 id = text.trimmed().toLongLong(&ok);
        valid = valid && ok && id > 0;
        if (!valid) break;
        OrderedJson item;
        item["targetId"] = id;
        item["state"] = "Completed";
        item["imageUrl"] = toStd(avatarUrl(id));
        item["version"] = "1";
        data.push_back(std::move(item));
    }
    if (!valid) {
        OrderedJson error;
        error["code"] = 4;
        error["message"] = "The requested Ids are invalid, of an invalid type or missing.";
        OrderedJson body;
        body["errors"] = OrderedJson::array({error});
        return HttpResponse::json(400, body);
    }
    OrderedJson body;
    body["data"] = std::move(data);
    return HttpResponse::json(200, body);
}

HttpResponse HttpApi::index() const {
    OrderedJson body;
    body["name"] = "kaleidra-devserver";
    body["websocket"] = toStd(QString(baseUrl_()).replace(QLatin1String("http://"), QLatin1String("ws://")) +
                              QStringLiteral("/ws"));
    body["endpoints"] = OrderedJson::array({"/health", "/token-session", "/servers", "/login", "/api/livekit/token",
                                            "/api/reports", "/api/app-reports", "/api/version", "/terms", "/privacy",
                                            "/dashboard", "/static/", "/thumbnails/v1/users/avatar-headshot", "/admin/"});
    return HttpResponse::json(200, body);
}

const AccountSeed* HttpApi::bearer(const HttpRequest& request) const {
    // An unknown or missing bearer token gives null.
    return directory_.byToken(request.bearerToken());
}

QString HttpApi::absolute(const QString& pathOrUrl) const {
    return pathOrUrl.startsWith(QLatin1Char('/')) ? baseUrl_() + pathOrUrl : pathOrUrl;
}

QString HttpApi::avatarUrl(qint64 robloxId) const {
    // Points at this server's static avatar named by Roblox id, for example
    // ".../static/avatars/42.png".
    return baseUrl_() + QStringLiteral("/static/avatars/%1.png").arg(robloxId);
}

}  // namespace kaleidra::devserver
