/*
 * Turns JSON into a DevConfig. A built-in resource file is merged with caller overrides, one
 * top-level key at a time, and then parsed field by field. The parse uses a Reader that remembers
 * only the first problem and keeps going on fallback values, so one pass can finish and report the
 * earliest error. parseConfig reads scalars and nested objects first, then the server, account and
 * ban lists with their duplicate checks, then whole-config checks. It returns nullopt with the
 * first error if any check failed. load reads a file and hands the parsed JSON to fromOverrides.
 */
#include "DevConfig.h"

#include <QFile>
#include <QSet>

namespace kaleidra::devserver {

using json::Json;

namespace {

// Each getter returns its fallback when the member is absent or has the wrong type, so later
// fields still get read after an error.
struct Reader {
    QString error;

    // Only the earliest message is kept; later failures in the same parse are dropped.
    bool fail(const QString& text) {
        if (error.isEmpty()) error = text;
        return false;
    }

    // Zero is accepted despite the name. The upper bound rejects numbers that would not survive
    // the cast to int: 3000000000 fails and the fallback is returned instead.
    int positive(const Json& object, const char* name, int fallback) {
        const Json* value = json::member(object, {name});
        if (!value) return fallback;
        const auto number = json::toInt(*value);
        if (!number || *number < 0 || *number > std::numeric_limits<int>::max()) {
            fail(QStringLiteral("\"%1\" must be a non-negative integer").arg(QLatin1String(name)));
            return fallback;
        }
        return static_cast<int>(*number);
    }

    // An absent member gives the fallback (empty by default), but a present non-string, such as
    // 42, is an error.
    QString text(const Json& object, const char* name, const QString& fallback = {}) {
        const Json* value = json::member(object, {name});
        if (!value) return fallback;
        if (!value->is_string()) {
            fail(QStringLiteral("\"%1\" must be a string").arg(QLatin1String(name)));
            return fallback;
        }
        return json::textOf(*value);
    }

    bool flag(const Json& object, const char* name, bool fallback) {
        const Json* value = json::member(object, {name});
        if (!value) return fallback;
        if (!value->is_boolean()) {
            fail(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(name)));
            return fallback;
        }
        return value->get<bool>();
    }
};

// Every entry is appended even when it fails a check, since only the recorded error decides the
// outcome. Ids are inserted after the check, so a second entry with an empty id is also reported
// as a duplicate.
void readServers(const Json& list, DevConfig& config, Reader& r) {
    QSet<QString> ids;
    for (const Json& item : list) {
        GameServerSeed s;
        s.id = r.text(item, "id");
        s.name = r.text(item, "name");
        s.description = r.text(item, "description");
        s.image = r.text(item, "image");
        s.discordCode = r.text(item, "discordCode");
        s.favourite = r.flag(item, "favourite", false);
        s.connected = r.positive(item, "connected", 0);
        if (s.id.isEmpty() || s.name.isEmpty()) r.fail(QStringLiteral("every server needs an \"id\" and a \"name\""));
        if (ids.contains(s.id)) r.fail(QStringLiteral("server id \"%1\" is used twice").arg(s.id));
        ids.insert(s.id);
        config.servers.push_back(std::move(s));
    }
}

// User names are compared lowercased, so "Ana" and "ana" clash. Ids and tokens must match exactly
// to count as duplicates.
void readAccounts(const Json& list, DevConfig& config, Reader& r) {
    QSet<QString> ids, names, tokens;
    for (const Json& item : list) {
        AccountSeed a;
        a.id = r.text(item, "id");
        a.username = r.text(item, "username");
        a.email = r.text(item, "email");
        a.token = r.text(item, "token");
        a.robloxId = json::readInt(item, {"robloxId"}, 0);
        const Json* inGame = json::member(item, {"inGame"});
        // A missing "inGame" or true means every server, and an array gives the listed servers.
        // false sets neither field, and any other type is an error.
        if (!inGame || (inGame->is_boolean() && inGame->get<bool>())) {
            a.inGameEverywhere = true;
        } else if (inGame->is_array()) {
            a.inGameServers = json::readStringList(item, {"inGame"});
        } else if (!inGame->is_boolean()) {
            r.fail(QStringLiteral("\"inGame\" must be true, false or a list of server ids"));
        }
        // robloxId is read with a fallback of 0, so a missing or unreadable one fails here as not
        // positive.
        if (a.id.isEmpty() || a.username.isEmpty() || a.token.isEmpty() || a.robloxId <= 0) {
            r.fail(QStringLiteral("every account needs \"id\", \"username\", \"token\" and a positive \"robloxId\""));
        }
        if (ids.contains(a.id)) r.fail(QStringLiteral("account id \"%1\" is used twice").arg(a.id));
        if (names.contains(a.username.toLower())) r.fail(QStringLiteral("user name \"%1\" is used twice").arg(a.username));
        if (tokens.contains(a.token)) r.fail(QStringLiteral("two accounts share one token"));
        ids.insert(a.id);
        names.insert(a.username.toLower());
        tokens.insert(a.token);
        config.accounts.push_back(std::move(a));
    }
}

// The scope defaults to "global". An unknown scope is reported and then handled as a server ban,
// so it also needs a serverId. A serverId on a global ban is read but not checked.
void readBans(const Json& list, DevConfig& config, Reader& r) {
    for (const Json& item : list) {
        BanSeed b;
        b.user = r.text(item, "user");
        const QString scope = r.text(item, "scope", QStringLiteral("global"));
        b.global = scope == QLatin1String("global");
        if (!b.global && scope != QLatin1String("server")) r.fail(QStringLiteral("a ban's \"scope\" is \"global\" or \"server\""));
        b.serverId = r.text(item, "serverId");
        b.message = r.text(item, "message");
        b.discordCode = r.text(item, "discordCode");
        if (b.user.isEmpty()) r.fail(QStringLiteral("every ban needs a \"user\""));
        if (!b.global && b.serverId.isEmpty()) r.fail(QStringLiteral("a server ban needs a \"serverId\""));
        config.bans.push_back(std::move(b));
    }
}

// The defaults are DevConfig's own member values, passed in as fallbacks. A field left out of the
// JSON therefore keeps its default.
std::optional<DevConfig> parseConfig(const Json& j, QString* error) {
    Reader r;
    DevConfig c;
    c.adminToken = r.text(j, "adminToken");
    c.publicUrl = r.text(j, "publicUrl");
    while (c.publicUrl.endsWith(QLatin1Char('/'))) c.publicUrl.chop(1);
    c.voteTimeoutMs = r.positive(j, "voteTimeoutMs", c.voteTimeoutMs);
    c.historyLimit = r.positive(j, "historyLimit", c.historyLimit);
    c.radioHistoryLimit = r.positive(j, "radioHistoryLimit", c.radioHistoryLimit);
    c.maxMessageLength = r.positive(j, "maxMessageLength", c.maxMessageLength);
    // These limits are not stored as int, so the default is cast for positive() and the result
    // converts back on assignment.
    c.maxFrameBytes = r.positive(j, "maxFrameBytes", static_cast<int>(c.maxFrameBytes));
    c.maxHttpBodyBytes = r.positive(j, "maxHttpBodyBytes", static_cast<int>(c.maxHttpBodyBytes));
    c.maxConnections = r.positive(j, "maxConnections", c.maxConnections);
    c.idleTimeoutMs = r.positive(j, "idleTimeoutMs", c.idleTimeoutMs);
    c.httpIdleTimeoutMs = r.positive(j, "httpIdleTimeoutMs", c.httpIdleTimeoutMs);
    // When "rateLimit" is missing, the object read here has none of the members, and both limits
    // keep their defaults.
    const Json& rate = json::readObject(j, {"rateLimit"});
    c.rateMaxMessages = r.positive(rate, "maxMessages", c.rateMaxMessages);
    c.rateWindowMs = r.positive(rate, "windowMs", c.rateWindowMs);
    const Json& reports = json::readObject(j, {"reportLimit"});
    c.reportMax = r.positive(reports, "maxReports", c.reportMax);
    c.reportWindowMs = r.positive(reports, "windowMs", c.reportWindowMs);
    c.voiceTokenRequiresMembership = r.flag(j, "voiceTokenRequiresMembership", true);
    const Json& scripted = json::readObject(j, {"scriptedPlayers"});
    c.scriptedPlayers = r.flag(scripted, "enabled", false);
    c.scriptedIntervalMs = r.positive(scripted, "intervalMs", c.scriptedIntervalMs);
    // The seat's account is not checked against the accounts list here. The team defaults to
    // "CNP".
    c.scriptedServer = r.text(scripted, "server", QStringLiteral("sierrazul-principal"));
    for (const Json& seat : json::readArray(scripted, {"players"})) {
        c.scriptedSeats.push_back({r.text(seat, "account"), r.text(seat, "team", QStringLiteral("CNP"))});
    }
    c.discordCode = r.text(j, "discordCode");
    c.turnServers = json::readArray(j, {"turnServers"});

    const Json& livekit = json::readObject(j, {"livekit"});
    c.livekitUrl = r.text(livekit, "url");
    c.livekitApiKey = r.text(livekit, "apiKey");
    c.livekitApiSecret = r.text(livekit, "apiSecret");
    c.livekitTokenTtlSeconds = r.positive(livekit, "tokenTtlSeconds", c.livekitTokenTtlSeconds);
    QString voiceError;
    // The voice block is validated by VoiceSettings. Its error only becomes the reported one if
    // nothing failed earlier.
    if (auto voice = VoiceSettings::fromJson(json::readObject(j, {"voice"}), &voiceError)) c.voice = std::move(*voice);
    else r.fail(voiceError);

    const Json& version = json::readObject(j, {"version"});
    c.latestVersion = r.text(version, "version");
    c.changelog = json::readStringList(version, {"changelog"});
    const Json& windows = json::readObject(version, {"windows"});
    c.windowsUrl = r.text(windows, "url");
    c.windowsFilename = r.text(windows, "filename");
    c.windowsFile = r.text(windows, "file");
    c.windowsPlaceholderBytes = r.positive(windows, "placeholderBytes", static_cast<int>(c.windowsPlaceholderBytes));
    // Download URLs must be paths on this server, for example "/downloads/app.exe"; an empty URL
    // is allowed.
    if (!c.windowsUrl.isEmpty() && !c.windowsUrl.startsWith(QLatin1Char('/'))) {
        r.fail(QStringLiteral("\"version\".\"windows\".\"url\" must be a path starting with /"));
    }
    const Json& linux = json::readObject(version, {"linux"});
    c.linux.url = r.text(linux, "url");
    c.linux.filename = r.text(linux, "filename");
    c.linux.file = r.text(linux, "file");
    c.linux.placeholderBytes = r.positive(linux, "placeholderBytes", static_cast<int>(c.linux.placeholderBytes));
    if (!c.linux.url.isEmpty() && !c.linux.url.startsWith(QLatin1Char('/'))) {
        r.fail(QStringLiteral("\"version\".\"linux\".\"url\" must be a path starting with /"));
    }
    const Json& signing = json::readObject(j, {"signing"});
    c.signingPublicKey = r.text(signing, "publicKey");
    c.signingSecretKey = r.text(signing, "secretKey");

    readServers(json::readArray(j, {"servers"}), c, r);
    readAccounts(json::readArray(j, {"accounts"}), c, r);
    readBans(json::readArray(j, {"bans"}), c, r);
    // These checks run after the lists so that the list errors, being earlier, take precedence.
    if (c.servers.empty()) r.fail(QStringLiteral("at least one server is needed"));
    if (c.maxFrameBytes < 1024 || c.maxHttpBodyBytes < 1024) r.fail(QStringLiteral("size limits below 1024 bytes"));

    // The message is written only if the caller passed somewhere to put it.
    if (!r.error.isEmpty()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return c;
}

}  // namespace

// If the resource is missing or not a JSON object, the result is an empty object. Parsing that
// fails on "at least one server is needed".
Json DevConfig::builtInJson() {
    QFile file(QStringLiteral(":/devserver/default-config.json"));
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    return json::parseObject(file.readAll().toStdString()).value_or(Json::object());
}

// No error is collected here; a failed parse yields a default-constructed DevConfig.
DevConfig DevConfig::builtIn() {
    return parseConfig(builtInJson(), nullptr).value_or(DevConfig{});
}

// The merge is shallow: an override replaces the whole built-in value of that key. For example,
// {"rateLimit": {"windowMs": 500}} drops the built-in maxMessages, which then falls back to the
// member default.
std::optional<DevConfig> DevConfig::fromOverrides(const Json& overrides, QString* error) {
    if (!overrides.is_object()) {
        if (error) *error = QStringLiteral("the configuration must be a JSON object");
        return std::nullopt;
    }
    Json merged = builtInJson();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) merged[it.key()] = it.value();
    return parseConfig(merged, error);
}

std::optional<DevConfig> DevConfig::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A configuration is a few kilobytes; refuse anything absurd instead of reading it all.
    if (file.size() > 8 * 1024 * 1024) {
        if (error) *error = QStringLiteral("%1 is too large for a configuration file").arg(path);
        return std::nullopt;
    }
    // Any parse failure gets the same message, with no position given.
    auto parsed = json::parse(std::string_view(file.readAll().toStdString()));
    if (!parsed) {
        if (error) *error = QStringLiteral("%1 is not valid JSON").arg(path);
        return std::nullopt;
    }
    return fromOverrides(*parsed, error);
}

}  // namespace kaleidra::devserver
