#pragma once

#include "core/common/JsonRead.h"
#include "voice/VoiceSettings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kaleidra::devserver {

struct GameServerSeed {
    QString id;
    QString name;
    QString description;
    QString image;  // absolute URL, or a path under this server ("/static/...")
    QString discordCode;
    bool favourite = false;
    int connected = 0;
};

// A downloadable update for one platform.
struct ArtefactSeed {
    QString url;       // path under this server; empty: no member for the platform
    QString filename;
    QString file;      // file on disk served at url; empty: generated placeholder bytes
    qint64 placeholderBytes = 262144;
};

struct AccountSeed {
    QString id;
    QString username;
    QString email;
    QString token;
    qint64 robloxId = 0;
    bool inGameEverywhere = false;
    QStringList inGameServers;
};

struct BanSeed {
    QString user;  // account id or user name
    bool global = false;
    QString serverId;
    QString message;
    QString discordCode;
};

struct ScriptedPlayerSeed {
    QString account;  // account id or user name
    QString team;
};

// Everything the devserver can be told. The built-in defaults (assets/default-config.json)
// are complete; a configuration file replaces them member by member at the top level.
struct DevConfig {
    QString adminToken;
    QString publicUrl;  // empty: http://127.0.0.1:<port>
    int voteTimeoutMs = 7000;
    int historyLimit = 50;
    int radioHistoryLimit = 50;
    int maxMessageLength = 1000;
    qint64 maxFrameBytes = 65536;
    qint64 maxHttpBodyBytes = 1 << 20;
    int maxConnections = 512;
    int idleTimeoutMs = 120000;
    int httpIdleTimeoutMs = 30000;
    int rateMaxMessages = 6;
    int rateWindowMs = 5000;
    int reportMax = 3;
    int reportWindowMs = 600000;
    bool voiceTokenRequiresMembership = true;
    QString discordCode;
    json::Json turnServers = json::Json::array();

    QString livekitUrl;
    QString livekitApiKey;
    QString livekitApiSecret;
    int livekitTokenTtlSeconds = 21600;
    VoiceSettings voice;  // the room server at "/rtc"

    QString latestVersion;
    QStringList changelog;
    QString windowsUrl;       // path under this server, or empty for no "windows" member
    QString windowsFilename;
    QString windowsFile;      // file on disk served at windowsUrl; empty: placeholder bytes
    qint64 windowsPlaceholderBytes = 262144;
    ArtefactSeed linux;
    // Development Ed25519 key pair (Base64) that signs the Linux artefact; an empty
    // secret key serves no signatures.
    QString signingPublicKey;
    QString signingSecretKey;  // the 32-byte seed

    // Seeded accounts that play along (ScriptedPlayers); off unless enabled.
    bool scriptedPlayers = false;
    int scriptedIntervalMs = 12000;
    QString scriptedServer;
    std::vector<ScriptedPlayerSeed> scriptedSeats;

    std::vector<GameServerSeed> servers;
    std::vector<AccountSeed> accounts;
    std::vector<BanSeed> bans;

    static json::Json builtInJson();
    static DevConfig builtIn();
    // The built-in defaults with the top-level members of `overrides` put in their place.
    static std::optional<DevConfig> fromOverrides(const json::Json& overrides, QString* error);
    static std::optional<DevConfig> load(const QString& path, QString* error);
};

}  // namespace kaleidra::devserver
