#pragma once

#include <QString>

#include <variant>

namespace kaleidra::devserver {

// Who may join which room: the checked claims of a LiveKit access token.
struct RtcGrant {
    QString identity;
    QString name;
    QString room;
    QString metadata;
    bool canPublish = true;
    bool canSubscribe = true;
    bool canPublishData = true;
    qint64 expires = 0;
};

// Why a connection to "/rtc" is refused, as the HTTP status and text sent instead of the upgrade.
struct RtcRefusal {
    int status = 401;
    QString message;
};

// Checks an access token: HS256 signature with the secret of the configured API key,
// expiry and not-before (one minute of leeway), a room grant with "roomJoin".
class RtcAccess {
public:
    RtcAccess(QString apiKey, QByteArray apiSecret) : apiKey_(std::move(apiKey)), apiSecret_(std::move(apiSecret)) {}

    std::variant<RtcGrant, RtcRefusal> check(const QString& token, qint64 nowSeconds) const;

private:
    QString apiKey_;
    QByteArray apiSecret_;
};

}  // namespace kaleidra::devserver
