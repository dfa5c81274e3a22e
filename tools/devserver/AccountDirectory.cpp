/*
 * Copies the configured accounts and game servers, then indexes the accounts by token, by id and
 * by lower-cased user name. The indexes store positions in the account vector, not pointers, and
 * lookups return pointers into that vector. Configured bans are applied through the same addBan
 * used at run time. After each addBan a user holds at most one global ban and at most one ban per
 * server. In-game presence is edited in place on the stored accounts.
 */
#include "AccountDirectory.h"

namespace kaleidra::devserver {

AccountDirectory::AccountDirectory(const DevConfig& config)
    : accounts_(config.accounts), servers_(config.servers) {
    // QHash::insert overwrites, so when two accounts share a token, an id or a lower-cased name,
    // lookups find the later one.
    for (qsizetype i = 0; i < static_cast<qsizetype>(accounts_.size()); ++i) {
        byToken_.insert(accounts_[i].token, i);
        byId_.insert(accounts_[i].id, i);
        byName_.insert(accounts_[i].username.toLower(), i);
    }
    for (const BanSeed& seed : config.bans) {
        // A ban whose user matches no account, by id or by name, is dropped without notice.
        if (const AccountSeed* account = find(seed.user)) {
            addBan(account->id, BanInfo{seed.global, seed.serverId, seed.message, seed.discordCode});
        }
    }
}

const AccountSeed* AccountDirectory::byToken(const QString& token) const {
    if (token.isEmpty()) return nullptr;
    auto it = byToken_.constFind(token);
    // The stored value is a position in accounts_. Nothing in this class adds or removes accounts
    // after construction, so every stored position stays valid.
    return it == byToken_.cend() ? nullptr : &accounts_[static_cast<size_t>(*it)];
}

const AccountSeed* AccountDirectory::byId(const QString& id) const {
    auto it = byId_.constFind(id);
    return it == byId_.cend() ? nullptr : &accounts_[static_cast<size_t>(*it)];
}

// The id is tried first, so a user name that equals another account's id resolves to that other
// account.
const AccountSeed* AccountDirectory::find(const QString& idOrName) const {
    if (const AccountSeed* account = byId(idOrName)) return account;
    auto it = byName_.constFind(idOrName.toLower());
    return it == byName_.cend() ? nullptr : &accounts_[static_cast<size_t>(*it)];
}

const GameServerSeed* AccountDirectory::server(const QString& id) const {
    for (const GameServerSeed& s : servers_) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

// A global ban wins over a server ban whatever order the two were added in.
std::optional<BanInfo> AccountDirectory::banFor(const QString& userId, const QString& serverId) const {
    const QList<BanInfo> bans = bans_.value(userId);
    for (const BanInfo& ban : bans) {
        if (ban.global) return ban;
    }
    for (const BanInfo& ban : bans) {
        if (ban.serverId == serverId) return ban;
    }
    return std::nullopt;
}

QList<BanInfo> AccountDirectory::bansOf(const QString& userId) const { return bans_.value(userId); }

// Removing first makes a new ban replace an earlier one of the same scope. For example, a second
// ban on server "s1" replaces the first one's message, and a global ban stays untouched.
void AccountDirectory::addBan(const QString& userId, const BanInfo& ban) {
    removeBan(userId, ban.global, ban.serverId);
    bans_[userId].append(ban);
}

bool AccountDirectory::removeBan(const QString& userId, bool global, const QString& serverId) {
    auto it = bans_.find(userId);
    if (it == bans_.end()) return false;
    const auto removed = it->removeIf([&](const BanInfo& b) {
        // With global set, every global ban goes. Otherwise only the non-global ban of that server
        // goes, so a server unban never lifts a global ban.
        return global ? b.global : (!b.global && b.serverId == serverId);
    });
    // Erasing the emptied list keeps bans_ free of users that have no bans.
    if (it->isEmpty()) bans_.erase(it);
    return removed > 0;
}

bool AccountDirectory::isInGame(const QString& userId, const QString& serverId) const {
    const AccountSeed* account = byId(userId);
    if (!account) return false;
    return account->inGameEverywhere || account->inGameServers.contains(serverId);
}

void AccountDirectory::setInGame(const QString& userId, const QString& serverId, bool inGame) {
    auto it = byId_.constFind(userId);
    if (it == byId_.cend()) return;
    AccountSeed& account = accounts_[static_cast<size_t>(*it)];
    // An empty server id overrides every per-server entry: the list is cleared whether presence is
    // being set or unset.
    if (serverId.isEmpty()) {
        account.inGameEverywhere = inGame;
        account.inGameServers.clear();
        return;
    }
    if (inGame) {
        if (!account.inGameServers.contains(serverId)) account.inGameServers.append(serverId);
        return;
    }
    // Leaving one server: an "everywhere" presence becomes a list of the others.
    if (account.inGameEverywhere) {
        account.inGameEverywhere = false;
        // Example: with servers a, b and c, leaving b after being everywhere gives the list [a,
        // c].
        for (const GameServerSeed& s : servers_) account.inGameServers.append(s.id);
    }
    account.inGameServers.removeAll(serverId);
}

}  // namespace kaleidra::devserver
