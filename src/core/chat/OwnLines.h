#pragma once

#include "core/net/NetworkController.h"

#include <QString>

namespace kaleidra {

// Which lines are the user's own. The name handed to the chat page may be the
// session's e-mail while the server names senders by their Roblox user name, so
// a line is also the user's when its sender id is the user id of the accepted
// "auth" answer, or its sender name is the server's name for that user id (the
// user list's record, which carries the answer's "username").
class OwnLines {
public:
    OwnLines(QString displayName, const NetworkController& network)
        : displayName_(std::move(displayName)), network_(network) {}

    bool isOwnName(const QString& senderName) const {
        if (!displayName_.isEmpty() && senderName == displayName_) return true;
        const auto& id = network_.userId();
        if (!id || id->isEmpty() || senderName.isEmpty()) return false;
        for (const UserRecord& user : network_.users()) {
            if (user.id == *id) return user.username == senderName;
        }
        return false;
    }
    bool isOwn(const QString& senderName, const QString& senderId) const {
        const auto& id = network_.userId();
        if (id && !id->isEmpty() && senderId == *id) return true;
        return isOwnName(senderName);
    }

private:
    QString displayName_;
    const NetworkController& network_;
};

}  // namespace kaleidra
