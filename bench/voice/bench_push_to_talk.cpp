// Push-to-talk: from the key press to the microphone published in a room of the
// devserver (the room's own acknowledgement), 20 presses. Goal: at most 50 ms.
// The first press also negotiates the track; later ones unmute it.
#include "DevServerProcess.h"

#include "core/common/QtScheduler.h"
#include "core/voice/PushToTalk.h"
#include "core/voice/livekit/LiveKitRoom.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kaleidra;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::DevServerProcess server;
    server.setConfig("{\"voiceTokenRequiresMembership\": false}");
    if (!server.start()) {
        std::fprintf(stderr, "devserver did not start\n%s\n", qPrintable(server.output()));
        return 1;
    }
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.baseUrl().toString() + "/api/livekit/token?sceneId=ptt-bench"));
    request.setRawHeader("Authorization", "Bearer kdev-alvaro-5f1c9a2e7b");
    QNetworkReply* reply = network.get(request);
    QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();

    QtScheduler scheduler;
    voice::MediaOptions media;
    media.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440");
    media.playbackLaunch = QStringLiteral("fakesink sync=true");
    voice::LiveKitRoom room(&scheduler, media);
    std::optional<std::optional<QString>> joined;
    room.connect(body.value("wsUrl").toString(), body.value("token").toString(), VoiceConnectOptions{},
                 [&](const std::optional<QString>& error) { joined = error; });
    if (!QTest::qWaitFor([&] { return joined.has_value(); }, 15000) || *joined) {
        std::fprintf(stderr, "could not join the room\n");
        return 1;
    }

    QElapsedTimer clock;
    bool settled = true;
    qint64 took = 0;
    PushToTalk ptt(scheduler, [&](bool open) {
        settled = false;
        room.setMicrophoneEnabled(open, CaptureOptions{}, [&, open](const std::optional<QString>& error) {
            if (error) std::fprintf(stderr, "%s\n", qPrintable(*error));
            if (open) took = clock.nsecsElapsed() / 1000;
            settled = true;
        });
    });
    ptt.setMode(VoiceMode::PushToTalk);
    ptt.setTail(Scheduler::Duration(0));
    std::vector<qint64> micros;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        ptt.pressed();
        QTest::qWaitFor([&] { return settled; }, 5000);
        micros.push_back(took);
        QTest::qWait(200);  // talking
        ptt.released();
        QTest::qWaitFor([&] { return settled; }, 5000);
        QTest::qWait(100);
    }
    const qint64 first = micros.front();
    std::vector<qint64> rest(micros.begin() + 1, micros.end());
    std::sort(rest.begin(), rest.end());
    std::printf("press -> published: first %.1f ms (track negotiated), then median %.1f ms, max %.1f ms (goal <= 50 ms)\n",
                first / 1000.0, rest[rest.size() / 2] / 1000.0, rest.back() / 1000.0);
    bool done = false;
    room.disconnect([&](const std::optional<QString>&) { done = true; });
    QTest::qWaitFor([&] { return done; }, 5000);
    return rest.back() <= 50'000 ? 0 : 2;
}
