#pragma once
// What the voice integration tests share: a room token from the devserver for a
// built-in account, a room connected with it, its microphone switched, a tone speaker.
#include "DevServerProcess.h"

#include "core/voice/livekit/LiveKitRoom.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>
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

// Opens or closes the room's microphone and waits for the room's answer: none when it
// went through, else the error ("no answer" when none came in time).
inline std::optional<QString> switchMicrophone(voice::LiveKitRoom& room, bool on, const CaptureOptions& options = {},
                                               int timeoutMs = 15000) {
    // Shared: an answer after the time-out must not write into a finished test's frame.
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    room.setMicrophoneEnabled(on, options, [result](const std::optional<QString>& error) { *result = error; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs)) return QStringLiteral("no answer");
    return **result;
}

// A participant whose microphone is a steady 440 Hz test tone and who plays into nothing.
inline voice::MediaOptions toneSpeaker() {
    voice::MediaOptions media;
    media.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4");
    media.playbackLaunch = QStringLiteral("fakesink sync=true");
    return media;
}

}  // namespace kaleidra::testing
