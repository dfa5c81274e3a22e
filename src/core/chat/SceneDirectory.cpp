/*
 * Builds the rows of the scene list and the members panel from the connection's user and scene
 * records. The constructor indexes users by id once, and user() and teamOf() resolve ids through
 * that index into the borrowed user list. Because the index holds positions into that list, the
 * list must outlive the directory and stay unchanged while it is used. listedScenes filters and
 * sorts, teamChips collects the filter chips, and members lists one scene's members. Unknown users
 * show as "Desconocido" with an empty team.
 */
#include "core/chat/SceneDirectory.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace kaleidra {

namespace {
const QString kUnknown = QStringLiteral("Desconocido");

bool mentions(const QString& text, const QString& needle) {
    return text.contains(needle, Qt::CaseInsensitive);
}
}  // namespace

// Example: records with ids a, b, a index as a→0 and b→1, so the second a is never found by
// user().
SceneDirectory::SceneDirectory(const QList<UserRecord>& users) : users_(users) {
    index_.reserve(users.size());
    for (qsizetype i = 0; i < users.size(); ++i) {
        // The first record with an id wins, as a lookup from the front would find it.
        if (!index_.contains(users[i].id)) index_.insert(users[i].id, i);
    }
}

const UserRecord* SceneDirectory::user(const QString& id) const {
    auto it = index_.constFind(id);
    // The pointer points into users_ and stays valid only while the borrowed list is unchanged.
    return it == index_.cend() ? nullptr : &users_[*it];
}

QString SceneDirectory::teamOf(const QString& userId) const {
    const UserRecord* u = user(userId);
    return u ? u->team : QString();
}

QList<SceneRow> SceneDirectory::listedScenes(const QList<SceneRecord>& scenes, const QString& myUserId,
                                             const QString& search, const QString& filterTeam) const {
    // Example: a search of "  Cnp " becomes "cnp", and mentions() compares case-insensitively, so
    // a team written "CNP" matches.
    const QString needle = search.trimmed().toLower();
    const QString wanted = filterTeam.toUpper();
    QList<SceneRow> rows;
    for (const SceneRecord& scene : scenes) {
        // The user's own scene is never listed; with an empty myUserId, scenes whose owner id is
        // empty are dropped instead.
        if (scene.ownerId == myUserId) continue;
        const UserRecord* owner = user(scene.ownerId);
        const QString ownerName = owner ? owner->username : kUnknown;
        const QString ownerTeam = owner ? owner->team : QString();

        if (!needle.isEmpty()) {
            // Owner name and team are checked first, and members are scanned only while nothing
            // has matched. An unknown member can match only through the word "Desconocido".
            bool hit = mentions(ownerName, needle) || mentions(ownerTeam, needle);
            for (qsizetype i = 0; !hit && i < scene.members.size(); ++i) {
                const UserRecord* m = user(scene.members[i]);
                hit = mentions(m ? m->username : kUnknown, needle) || (m && mentions(m->team, needle));
            }
            if (!hit) continue;
        }
        if (!wanted.isEmpty()) {
            // The team filter compares whole codes ignoring case, so "CNP" does not match "CNP2".
            // An unknown member's empty team never matches a non-empty filter.
            auto sameTeam = [&](const QString& team) { return team.compare(wanted, Qt::CaseInsensitive) == 0; };
            bool hit = sameTeam(ownerTeam);
            for (qsizetype i = 0; !hit && i < scene.members.size(); ++i) hit = sameTeam(teamOf(scene.members[i]));
            if (!hit) continue;
        }

        SceneRow row;
        row.sceneId = scene.id;
        row.ownerId = scene.ownerId;
        row.ownerName = ownerName;
        row.ownerTeam = ownerTeam;
        row.ownerRobloxId = owner ? owner->robloxId : QString();
        // The scene's memberCount is used only when its raw JSON has a non-null "memberCount"; a
        // missing or null field gives 1.
        row.memberCount = scene.raw.contains("memberCount") && !scene.raw["memberCount"].is_null() ? scene.memberCount : 1;
        row.locked = scene.locked;
        row.memberLabels.reserve(scene.members.size());
        for (const QString& id : scene.members) {
            const UserRecord* m = user(id);
            // An unknown member is labelled "[] Desconocido".
            row.memberLabels.append(QStringLiteral("[") + (m ? m->team : QString()) + QStringLiteral("] ") +
                                    (m ? m->username : kUnknown));
        }
        rows.append(std::move(row));
    }
    // Upper-cased once per row, not once per comparison.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(static_cast<size_t>(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) order.emplace_back(rows[i].ownerTeam.toUpper(), i);
    // The stable sort keeps scenes of the same team in their input order. Keys compare with
    // QString's operator<, so owners with an empty or unknown team come first.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<SceneRow> sorted;
    sorted.reserve(rows.size());
    // Each row is moved exactly once, since every index appears once in order.
    for (const auto& [key, i] : order) sorted.append(std::move(rows[i]));
    return sorted;
}

QStringList SceneDirectory::teamChips(const QList<SceneRecord>& scenes) const {
    // Teams as written first (few distinct ones), upper-cased afterwards.
    QSet<QString> written;
    for (const SceneRecord& scene : scenes) {
        // Unknown users contribute an empty team, which is dropped below.
        written.insert(teamOf(scene.ownerId));
        for (const QString& member : scene.members) written.insert(teamOf(member));
    }
    QSet<QString> seen;
    for (const QString& team : written) {
        // Example: "cnp" and "CNP" both collapse into the single chip "CNP".
        if (!team.isEmpty()) seen.insert(team.toUpper());
    }
    QStringList chips(seen.cbegin(), seen.cend());
    chips.sort();
    return chips;
}

QList<MemberRow> SceneDirectory::members(const QList<SceneRecord>& scenes, const QString& sceneId,
                                         const QString& myUserId) const {
    QList<MemberRow> rows;
    // Only the first scene whose id matches is read; the break stops the search there. isMe stays
    // false when myUserId is empty.
    for (const SceneRecord& scene : scenes) {
        if (scene.id != sceneId) continue;
        for (const QString& id : scene.members) {
            const UserRecord* u = user(id);
            MemberRow row;
            row.userId = id;
            row.username = u ? u->username : kUnknown;
            row.team = u ? u->team : QString();
            row.robloxId = u ? u->robloxId : QString();
            row.isMe = !myUserId.isEmpty() && id == myUserId;
            rows.append(std::move(row));
        }
        break;
    }
    return rows;
}

QString SceneDirectory::hoverText(const SceneRow& row) {
    return QStringLiteral("Miembros: ") + row.memberLabels.join(QStringLiteral(", "));
}

QString SceneDirectory::emptyText(const QString& search, const QString& filterTeam) {
    // The search counts only when it is non-blank after trimming, while any non-empty team filter
    // counts.
    if (!search.trimmed().isEmpty() || !filterTeam.isEmpty()) return QStringLiteral("No se encontraron escenas");
    return QStringLiteral("No hay otras escenas");
}

QString SceneDirectory::ownerRobloxId(const SceneRecord& scene) const {
    const UserRecord* owner = user(scene.ownerId);
    return owner ? owner->robloxId : QString();
}

}  // namespace kaleidra
