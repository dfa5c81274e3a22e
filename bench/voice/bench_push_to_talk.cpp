// Push-to-talk against a devserver it starts itself, two rooms of one scene: A
// holds the key and sends a tone, B listens. Per press (20 presses):
//   - published: key press -> A's room has the microphone on (its own
//     acknowledgement; what the program can do at once). Goal: at most 50 ms.
//   - heard: key press -> B's received level rises above -35 dB (server forwarding
//     resumes, network, B's jitter buffer, decoder, level interval of 10 ms).
// As in the program, joining in push-to-talk publishes the microphone muted, so
// even the first press is an unmute. "--cold" skips that: the first press then
// negotiates the track, as before. "--device": A captures the default PulseAudio source
// (run through bench/voice/push_to_talk_device.sh, whose private server feeds the tone
// into it), so a press also resumes the paused device.
#include "../support/ProcessFigures.h"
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
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace kaleidra;

using kaleidra::bench::cpuSeconds;

namespace {

constexpr double kHeard = -35.0;
constexpr double kSilent = -60.0;

struct Token {
    QString url, token;
};

std::optional<Token> fetchToken(QNetworkAccessManager& network, const QUrl& base, const QByteArray& signIn) {
    QNetworkRequest request(QUrl(base.toString() + "/api/livekit/token?sceneId=ptt-bench"));
    request.setRawHeader("Authorization", "Bearer " + signIn);
    QNetworkReply* reply = network.get(request);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) return std::nullopt;
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    if (body.value("token").toString().isEmpty()) return std::nullopt;
    return Token{body.value("wsUrl").toString(), body.value("token").toString()};
}

bool join(voice::LiveKitRoom& room, const Token& token) {
    std::optional<std::optional<QString>> joined;
    room.connect(token.url, token.token, VoiceConnectOptions{}, [&](const std::optional<QString>& e) { joined = e; });
    return QTest::qWaitFor([&] { return joined.has_value(); }, 15000) && !*joined;
}

// B's view: whose tracks the server announced.
struct Publications final : VoiceRoomEvents {
    QStringList identities;
    void participantConnected(const QString&) override {}
    void participantDisconnected(const QString&) override {}
    void trackPublished(const QString& id, TrackKind) override { identities << id; }
    void trackSubscribed(const QString&, TrackKind, const QString&, bool) override {}
    void activeSpeakersChanged(const QStringList&) override {}
    void disconnected(const QString&) override {}
    void connectionQualityChanged(const QString&, ConnectionQuality) override {}
    void localTrackPublished(TrackKind, bool, bool) override {}
    void trackMuted(const QString&, TrackKind) override {}
    void trackUnmuted(const QString&) override {}
};

struct Figures {
    double first = 0, median = 0, max = 0;
};

Figures figures(const std::vector<double>& ms) {
    std::vector<double> rest(ms.begin() + 1, ms.end());
    std::sort(rest.begin(), rest.end());
    return {ms.front(), rest[rest.size() / 2], rest.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool cold = argc > 1 && std::strcmp(argv[1], "--cold") == 0;
    const bool device = argc > 1 && std::strcmp(argv[1], "--device") == 0;
    testing::DevServerProcess server;
    server.setConfig("{\"voiceTokenRequiresMembership\": false}");
    if (!server.start()) {
        std::fprintf(stderr, "devserver did not start\n%s\n", qPrintable(server.output()));
        return 1;
    }
    QNetworkAccessManager network;
    const auto ta = fetchToken(network, server.baseUrl(), "kdev-alvaro-5f1c9a2e7b");
    const auto tb = fetchToken(network, server.baseUrl(), "kdev-lucia-8d3e6f0a41");
    if (!ta || !tb) {
        std::fprintf(stderr, "no voice token\n");
        return 1;
    }

    QtScheduler scheduler;
    voice::MediaOptions talker;
    if (!device) talker.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4");
    QProcess feed;
    if (device) {
        feed.start(QStringLiteral("gst-launch-1.0"),
                   {"-q", "audiotestsrc", "is-live=true", "wave=sine", "freq=440", "volume=0.4", "!", "audioconvert",
                    "!", "pulsesink", "device=kaleidra_tone_feed"});
        feed.waitForStarted();
    }
    talker.playbackLaunch = QStringLiteral("fakesink sync=true");
    voice::MediaOptions listener;
    listener.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
    listener.playbackLaunch = QStringLiteral("fakesink sync=true");
    listener.measureLevels = true;
    listener.levelIntervalMs = 10;
    voice::LiveKitRoom a(&scheduler, talker);
    voice::LiveKitRoom b(&scheduler, listener);
    Publications seenByB;
    b.setEventsListener(&seenByB);
    if (!join(b, *tb) || !join(a, *ta)) {
        std::fprintf(stderr, "could not join the room\n%s\n", qPrintable(server.output()));
        return 1;
    }
    const QString aId = a.localIdentity();
    if (!cold) {
        std::optional<std::optional<QString>> ready;
        a.publishMicrophoneMuted(CaptureOptions{}, [&](const std::optional<QString>& e) { ready = e; });
        if (!QTest::qWaitFor([&] { return ready.has_value(); }, 15000) || *ready) {
            std::fprintf(stderr, "muted publish failed\n");
            return 1;
        }
        // B knows A's (muted) track before the first press. Its media arrive only once unmuted.
        if (!QTest::qWaitFor([&] { return seenByB.identities.contains(aId); }, 15000)) {
            std::fprintf(stderr, "B never heard of A's muted track\n");
            return 1;
        }
    }

    QElapsedTimer clock;
    bool settled = true;
    double publishedMs = 0;
    PushToTalk ptt(scheduler, [&](bool open) {
        settled = false;
        a.setMicrophoneEnabled(open, CaptureOptions{}, [&, open](const std::optional<QString>& error) {
            if (error) std::fprintf(stderr, "%s\n", qPrintable(*error));
            if (open) publishedMs = clock.nsecsElapsed() / 1e6;
            settled = true;
        });
    });
    ptt.setMode(VoiceMode::PushToTalk);
    ptt.setTail(Scheduler::Duration(0));
    std::vector<double> published, heard;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int missed = 0;
    int rested = 0;  // releases after which A's microphone device was paused
    for (int i = 0; i < 20; ++i) {
        clock.start();
        ptt.pressed();
        (void)QTest::qWaitFor([&] { return settled; }, 10000);
        published.push_back(publishedMs);
        const bool arrived = QTest::qWaitFor([&] { return b.remoteLevel(aId).value_or(-999) > kHeard; }, 5000);
        heard.push_back(arrived ? clock.nsecsElapsed() / 1e6 : 5000.0);
        missed += arrived ? 0 : 1;
        QTest::qWait(300);  // talking
        ptt.released();
        (void)QTest::qWaitFor([&] { return settled; }, 5000);
        (void)QTest::qWaitFor([&] { return b.remoteLevel(aId).value_or(-999) < kSilent; }, 5000);
        QTest::qWait(200);
        rested += a.media() && a.media()->captureResting() ? 1 : 0;
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    const Figures p = figures(published);
    const Figures h = figures(heard);
    std::printf("%s%s, 20 presses\n", cold ? "cold (first press publishes the track)" : "muted publish at join",
                device ? ", PulseAudio microphone" : "");
    std::printf("press -> published (A): first %.1f ms, then median %.1f ms, max %.1f ms (goal <= 50 ms)\n", p.first,
                p.median, p.max);
    std::printf("press -> heard at B (> %.0f dB): first %.1f ms, then median %.1f ms, max %.1f ms%s\n", kHeard, h.first,
                h.median, h.max, missed ? " (some presses never heard)" : "");
    if (device) std::printf("A's microphone paused between presses: %d of 20\n", rested);
    std::printf("bench process CPU %.2f s over %.1f s (both rooms' media)\n", cpu, seconds);
    bool done = false;
    a.disconnect([&](const std::optional<QString>&) { b.disconnect([&](const std::optional<QString>&) { done = true; }); });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    feed.terminate();
    feed.waitForFinished(3000);
    return std::max(p.first, p.max) <= 50.0 && !missed ? 0 : 2;
}
