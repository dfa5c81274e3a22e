#pragma once

#include "core/common/JsonRead.h"

#include <QString>

#include <vector>

namespace kaleidra::devserver {

// A signed-in user on one game server, as the other users see them.
struct OnlineUser {
    QString id;
    QString username;
    QString team;  // the label the client chose, as sent ("Bomberos", "CNP", ...)
    QString serverId;
    qint64 robloxId = 0;
};

// What the scene logic needs from the socket side: who is online and a way to
// reach them. Frames to users who are not online are dropped.
class ChatOutbox {
public:
    virtual ~ChatOutbox() = default;
    virtual void sendToUser(const QString& userId, const json::OrderedJson& frame) = 0;
    virtual void sendTextToUser(const QString& userId, const QString& text) = 0;
    virtual std::vector<const OnlineUser*> usersOn(const QString& serverId) const = 0;
    // The users or scenes of the game server changed: a "server:state" follows soon,
    // once for any number of changes made in one go.
    virtual void serverStateChanged(const QString& serverId) = 0;
    virtual const OnlineUser* onlineUser(const QString& userId) const = 0;
    virtual const OnlineUser* onlineUserByName(const QString& serverId, const QString& username) const = 0;
};

}  // namespace kaleidra::devserver
