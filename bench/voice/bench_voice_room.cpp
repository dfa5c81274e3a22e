// One room of 8 webrtcbin participants, each publishing a tone, against the built
// kaleidra-devserver in its own process. Prints the devserver's CPU over 10 s of
// forwarding (share of one core) and, per participant, the time from opening its
// signalling socket to the first forwarded packet it received.
// Usage: bench_voice_room [path to kaleidra-devserver]
#include "voice/VoiceProbeClient.h"
#include "LiveKitToken.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace kaleidra::devserver;

namespace {

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> f = stat.readAll().split(')').value(1).trimmed().split(' ');
    // After "pid (comm)": state is field 0, utime field 11, stime field 12.
    return (f.value(11).toDouble() + f.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void waitFor(int ms, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > ms) loop.quit();
    });
    tick.start(10);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const QString binary = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KALEIDRA_DEVSERVER_PATH);
    QProcess server;
    server.start(binary, {QStringLiteral("--port"), QStringLiteral("0")});
    quint16 port = 0;
    waitFor(20000, [&] {
        server.waitForReadyRead(10);
        const QByteArray line = server.readAllStandardOutput();
        const int at = line.indexOf("127.0.0.1:");
        if (at >= 0) port = static_cast<quint16>(line.mid(at + 10).trimmed().toUInt());
        return port != 0;
    });
    if (!port) {
        std::fprintf(stderr, "devserver did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    constexpr int kParticipants = 8;
    std::vector<std::unique_ptr<VoiceProbeClient>> clients;
    std::vector<double> joinToFirstMs;
    for (int i = 0; i < kParticipants; ++i) {
        const QString identity = QStringLiteral("bench-%1").arg(i);
        VoiceProbeClient::Options options{url, LiveKitToken::sign({"devkey", identity, identity, "bench", now - 10, now + 600}, "secret"),
                                          true, 300.0 + 50 * i, 0.3};
        clients.push_back(std::make_unique<VoiceProbeClient>(options));
        VoiceProbeClient& c = *clients.back();
        c.open();
        if (i == 0) {
            // Its connection up: the server's one-time WebRTC start (plugins, DTLS
            // certificate) is done before anyone is timed.
            waitFor(10000, [&] { return c.subscriberConnected(); });
            continue;
        }
        // Everyone before is publishing: the newcomer's first packet is forwarded media.
        waitFor(10000, [&] { return c.firstPacketAt().has_value(); });
        if (const auto first = c.firstPacketAt()) {
            joinToFirstMs.push_back(std::chrono::duration<double, std::milli>(*first - c.openedAt()).count());
        }
    }
    waitFor(10000, [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->receivedStreams() == kParticipants - 1; });
    });
    waitFor(2000, [] { return false; });  // settle

    const double before = cpuSeconds(server.processId());
    std::vector<std::uint64_t> packetsBefore;
    for (const auto& c : clients) packetsBefore.push_back(c->receivedPackets());
    QElapsedTimer wall;
    wall.start();
    waitFor(10000, [] { return false; });
    const double cpu = cpuSeconds(server.processId()) - before;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::uint64_t forwarded = 0;
    for (size_t i = 0; i < clients.size(); ++i) forwarded += clients[i]->receivedPackets() - packetsBefore[i];

    std::sort(joinToFirstMs.begin(), joinToFirstMs.end());
    std::printf("voice room, %d participants, each hearing %d streams\n", kParticipants, kParticipants - 1);
    std::printf("devserver CPU: %.1f %% of one core over %.1f s (%.0f forwarded packets/s received)\n", 100.0 * cpu / seconds,
                seconds, static_cast<double>(forwarded) / seconds);
    if (!joinToFirstMs.empty()) {
        std::printf("join to first forwarded packet: median %.0f ms, max %.0f ms (%zu joins)\n", joinToFirstMs[joinToFirstMs.size() / 2],
                    joinToFirstMs.back(), joinToFirstMs.size());
    }
    clients.clear();
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
