#pragma once

#include "core/common/JsonRead.h"

#include <QString>

#include <optional>

namespace kaleidra::devserver {

// LiveKit access tokens: JWTs signed with HMAC-SHA256 by the API secret, with the
// participant identity in "sub" and the room grant in "video".
class LiveKitToken {
public:
    struct Grant {
        QString apiKey;
        QString identity;
        QString name;
        QString room;
        qint64 notBefore = 0;  // seconds since the Unix epoch
        qint64 expires = 0;
    };

    static QString sign(const Grant& grant, const QByteArray& apiSecret);
    // The claims of a token whose signature checks out with the secret, or nothing.
    static std::optional<json::Json> verify(const QString& token, const QByteArray& apiSecret);
};

}  // namespace kaleidra::devserver
