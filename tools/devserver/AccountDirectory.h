#pragma once

#include "DevConfig.h"

#include <QHash>

#include <optional>

namespace kaleidra::devserver {

struct BanInfo {
    bool global = false;
    QString serverId;
    QString message;
    QString discordCode;
};

// Accounts, game servers, bans and in-game presence: the slowly changing facts the
// sign-in, the HTTP API and the WebSocket "auth" call are checked against.
class AccountDirectory {
public:
    explicit AccountDirectory(const DevConfig& config);

    const std::vector<AccountSeed>& accounts() const { return accounts_; }
    const std::vector<GameServerSeed>& servers() const { return servers_; }

    // Empty or unknown tokens give nullptr.
    const AccountSeed* byToken(const QString& token) const;
    const AccountSeed* byId(const QString& id) const;
    // An account id, else a user name compared without regard to case.
    const AccountSeed* find(const QString& idOrName) const;
    const GameServerSeed* server(const QString& id) const;

    // The ban that keeps the user off the game server: a global one first.
    std::optional<BanInfo> banFor(const QString& userId, const QString& serverId) const;
    QList<BanInfo> bansOf(const QString& userId) const;
    void addBan(const QString& userId, const BanInfo& ban);
    // Removes the global ban (global) or the ban of one server; true when one was there.
    bool removeBan(const QString& userId, bool global, const QString& serverId);

    bool isInGame(const QString& userId, const QString& serverId) const;
    // An empty server id sets the presence on every game server.
    void setInGame(const QString& userId, const QString& serverId, bool inGame);

private:
    std::vector<AccountSeed> accounts_;
    std::vector<GameServerSeed> servers_;
    QHash<QString, qsizetype> byToken_;
    QHash<QString, qsizetype> byId_;
    QHash<QString, qsizetype> byName_;
    QHash<QString, QList<BanInfo>> bans_;
};

}  // namespace kaleidra::devserver
