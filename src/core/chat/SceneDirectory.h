#pragma once

#include "core/net/SessionRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kaleidra {

// One row of the scene list: a scene and its owner as the user list names them.
struct SceneRow {
    QString sceneId;
    QString ownerId;
    QString ownerName;   // "Desconocido" when the owner is not in the user list
    QString ownerTeam;   // as the server sent it; "" when unknown
    QString ownerRobloxId;
    qint64 memberCount = 1;  // 1 when the scene does not say
    bool locked = false;
    QStringList memberLabels;  // "[TEAM] name", in the scene's order
};

// One row of the members panel.
struct MemberRow {
    QString userId;
    QString username;  // "Desconocido" when not in the user list
    QString team;
    QString robloxId;
    bool isMe = false;
};

// The scene list and members panel built from the connection's user and scene
// lists: filtering, sorting, team chips, member lookup. Users are indexed once
// per directory, so a redraw costs one pass over the scenes and their members.
class SceneDirectory {
public:
    explicit SceneDirectory(const QList<UserRecord>& users);

    // The user with this id; null when the user list does not have it.
    const UserRecord* user(const QString& id) const;

    // Every scene but the user's own; kept when the trimmed, lower-cased `search`
    // is in the owner's or a member's name or team, and when the owner or a member
    // is of `filterTeam`; sorted by the owner's upper-cased team.
    QList<SceneRow> listedScenes(const QList<SceneRecord>& scenes, const QString& myUserId, const QString& search,
                                 const QString& filterTeam) const;

    // The teams of every scene's owner and members, upper-cased, once each, sorted.
    QStringList teamChips(const QList<SceneRecord>& scenes) const;

    // The members of the scene with `sceneId`; empty when no such scene is listed.
    QList<MemberRow> members(const QList<SceneRecord>& scenes, const QString& sceneId,
                             const QString& myUserId) const;

    // "Miembros: [T] a, [T] b".
    static QString hoverText(const SceneRow& row);
    // The list's text when it has no rows.
    static QString emptyText(const QString& search, const QString& filterTeam);

    // The Roblox id of the user who owns `scene`; empty when unknown.
    QString ownerRobloxId(const SceneRecord& scene) const;

private:
    QString teamOf(const QString& userId) const;

    const QList<UserRecord>& users_;
    QHash<QString, qsizetype> index_;
};

}  // namespace kaleidra
