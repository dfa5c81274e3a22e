#pragma once
// What the voice integration tests share: a room token from the devserver for a
// built-in account, and a room connected with it.
#include "DevServerProcess.h"

#include "core/voice/livekit/LiveKitRoom.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <optional>

namespace kaleidra::testing {

struct VoiceToken {
    QString url, token;
};

inline std::optional<VoiceToken> fetchVoiceToken(const DevServerProcess& server, QNetworkAccessManager& network,
                                                 const QString& signInToken, const QString& scene) {
    QNetworkRequest request(QUrl(server.baseUrl().toString() + "/api/livekit/token?sceneId=" + scene));
    request.setRawHeader("Authorization", "Bearer " + signInToken.toUtf8());
    QNetworkReply* reply = network.get(request);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) return std::nullopt;
    reply->deleteLater();
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    if (body.value("token").toString().isEmpty()) return std::nullopt;
    return VoiceToken{body.value("wsUrl").toString(), body.value("token").toString()};
}

inline bool connectRoom(voice::LiveKitRoom& room, const VoiceToken& token) {
    std::optional<std::optional<QString>> result;
    room.connect(token.url, token.token, VoiceConnectOptions{},
                 [&](const std::optional<QString>& error) { result = error; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000)) return false;
    if (*result) qWarning("connect: %s", qPrintable(**result));
    return !*result;
}

}  // namespace kaleidra::testing
