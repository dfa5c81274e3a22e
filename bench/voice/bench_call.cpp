// Whole-call figures for two voice rooms of one scene on a devserver:
//   bench_voice_call <devserver base URL> <sign-in token A> <sign-in token B> [seconds]
// Prints join-to-connected, join-to-first-audio, unmute-to-ear (A's tone
// unmuted until B measures it; 10 ms level windows), CPU per side over the call,
// and resident memory added by the two rooms. The devserver's own CPU is measured
// by the calling script (bench/voice/measure.sh).
#include "../support/ProcessFigures.h"
#include "core/common/QtScheduler.h"
#include "core/voice/livekit/LiveKitRoom.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace kaleidra;
using namespace kaleidra::voice;

using kaleidra::bench::cpuSeconds;
using kaleidra::bench::residentKiB;

namespace {

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
// Checks every 5 ms from a sleeping event loop, so the wait itself costs no CPU.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    if (done()) return true;
    QEventLoop loop;
    QTimer tick;
    bool ok = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (t.elapsed() > ms) {
            loop.quit();
        }
    });
    tick.start(5);
    loop.exec();
    return ok;
}

struct Token {
    QString url, token;
};

std::optional<Token> fetch(QNetworkAccessManager& net, const QString& base, const QString& signIn) {
    QNetworkRequest request(QUrl(base + QStringLiteral("/api/livekit/token?sceneId=bench")));
    request.setRawHeader("Authorization", "Bearer " + signIn.toUtf8());
    QNetworkReply* reply = net.get(request);
    if (!waitFor([&] { return reply->isFinished(); }, 10000)) return std::nullopt;
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    if (body.value(QStringLiteral("token")).toString().isEmpty()) return std::nullopt;
    return Token{body.value(QStringLiteral("wsUrl")).toString(), body.value(QStringLiteral("token")).toString()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <base URL> <sign-in token A> <sign-in token B> [seconds]\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
    QNetworkAccessManager net;
    QtScheduler scheduler;
    LiveKitRoomFactory factory(&scheduler);
    // The program has started its voice service (which readies the media stack) and
    // talked to its backend (HTTP, WebSocket) before anyone joins a room.
    QElapsedTimer warmClock;
    warmClock.start();
    factory.prepare();
    fetch(net, base, QString::fromLocal8Bit(argv[2]));
    { QWebSocket warm; }
    waitFor([&] { return factory.prepared(); }, 20000);
    const qint64 warmMs = warmClock.elapsed();
    QElapsedTimer clock;
    clock.start();
    const auto ta = fetch(net, base, QString::fromLocal8Bit(argv[2]));
    const auto tb = fetch(net, base, QString::fromLocal8Bit(argv[3]));
    if (!ta || !tb) {
        std::fprintf(stderr, "no voice token from %s\n", argv[1]);
        return 1;
    }
    const long rssBefore = residentKiB();  // after the warm-up's plugins and certificate

    MediaOptions speaker;
    speaker.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4");
    speaker.playbackLaunch = QStringLiteral("fakesink sync=true");
    MediaOptions listener;
    listener.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
    listener.playbackLaunch = QStringLiteral("fakesink sync=true");
    listener.measureLevels = true;
    listener.levelIntervalMs = 10;
    LiveKitRoom a(&scheduler, speaker);
    LiveKitRoom b(&scheduler, listener);

    std::optional<std::optional<QString>> ra, rb;
    a.connect(ta->url, ta->token, {}, [&](const std::optional<QString>& e) { ra = e; });
    b.connect(tb->url, tb->token, {}, [&](const std::optional<QString>& e) { rb = e; });
    if (!waitFor([&] { return ra && rb; }, 15000) || *ra || *rb) {
        std::fprintf(stderr, "join failed: %s / %s\n", qPrintable(ra && *ra ? **ra : QString()),
                     qPrintable(rb && *rb ? **rb : QString()));
        return 1;
    }
    const qint64 connectedMs = clock.elapsed();
    std::optional<QString> pub = QStringLiteral("pending");
    a.setMicrophoneEnabled(true, {}, [&](const std::optional<QString>& e) { pub = e; });
    const QString aId = a.localIdentity();
    if (!waitFor([&] { return b.remoteLevel(aId).value_or(-999) > -35; }, 15000)) {
        std::fprintf(stderr, "no audio arrived\n");
        return 1;
    }
    const qint64 firstAudioMs = clock.elapsed();

    // Unmute-to-ear, five times: mute, wait for silence at B, unmute, time the tone.
    QList<qint64> latencies;
    for (int i = 0; i < 5; ++i) {
        a.media()->setCaptureMuted(true);
        // Silence, or nothing at all: a muted microphone sends a block only about once a second.
        if (!waitFor([&] { return b.remoteLevel(aId).value_or(-999) < -60; }, 5000)) break;
        waitFor([] { return false; }, 300);
        QElapsedTimer t;
        t.start();
        a.media()->setCaptureMuted(false);
        if (!waitFor([&] { return b.remoteLevel(aId).value_or(-999) > -35; }, 5000)) break;
        latencies << t.elapsed();
    }
    std::sort(latencies.begin(), latencies.end());

    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    {
        // One timer, no polling: the window holds only the two rooms' own work.
        QEventLoop call;
        QTimer::singleShot(seconds * 1000, &call, &QEventLoop::quit);
        call.exec();
    }
    const double cpuPerSide = (cpuSeconds() - cpu0) / 2.0 / (double(wall.elapsed()) / 1000.0) * 100.0;
    const long rssCall = residentKiB();

    bool left = false;
    a.disconnect([&](const std::optional<QString>&) { left = true; });
    waitFor([&] { return left; }, 5000);

    std::printf("media stack start-up (in the background at program start): %lld ms\n", (long long)warmMs);
    std::printf("join to connected (both, in parallel): %lld ms\n", (long long)connectedMs);
    std::printf("join to first audio at the other side:  %lld ms\n", (long long)firstAudioMs);
    std::printf("unmute to ear, median of %d: %lld ms (min %lld, max %lld)\n", int(latencies.size()),
                (long long)(latencies.isEmpty() ? -1 : latencies[latencies.size() / 2]),
                (long long)(latencies.isEmpty() ? -1 : latencies.front()),
                (long long)(latencies.isEmpty() ? -1 : latencies.back()));
    std::printf("CPU per side over %d s: %.1f %% of a core\n", seconds, cpuPerSide);
    std::printf("resident memory added by two rooms: %.1f MiB\n", double(rssCall - rssBefore) / 1024.0);
    return 0;
}
