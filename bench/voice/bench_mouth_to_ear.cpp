// Mouth-to-ear between two programs through a private PulseAudio (run through
// bench/voice/mouth_to_ear.sh, which starts the server and its devices):
//  - two participant processes (this binary, "participant" mode) join one room on a
//    devserver this bench starts, each with a real LiveKitRoom on the PulseAudio
//    devices (A captures the virtual microphone, B plays into its own null sink);
//  - clicks played into the microphone's feed are heard on the feed's monitor and,
//    after the call, on B's sink monitor: the difference of the two arrival times is
//    the mouth-to-ear delay (both listeners capture the same way, so their own
//    delays cancel);
//  - each participant reports its own CPU (getrusage) over the clicks, the resident
//    memory the call added, and after leaving its CPU over 2 s and its open sockets.
//
//  - "alone": B is first in the room, alone long enough for its playback to rest; its
//    CPU (by thread) is reported over 10 s of that, then A joins and the clicks start:
//    the first delays are the first words after being alone;
//  - "always": the playback never rests (the comparison).
//
//   bench_voice_mouth_to_ear [seconds of clicks] [alone] [always]
//   bench_voice_mouth_to_ear participant <wsUrl> <token> <capture source> <output sink> <speak 0|1> <rest ms>
#include "../support/ProcessFigures.h"
#include "LiveKitToken.h"
#include "core/common/QtScheduler.h"
#include "core/voice/livekit/LiveKitRoom.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QMap>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace kaleidra;
using Clock = std::chrono::steady_clock;

using kaleidra::bench::cpuSeconds;
using kaleidra::bench::residentKiB;

namespace {

// Open sockets of this process, as "<count> (udp n, tcp n, unix n)".
QString openSockets() {
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        if (target.contains(QLatin1String("socket:["))) inodes << target.section(QLatin1Char('['), 1).chopped(1);
    }
    QStringList kinds;
    for (const char* table : {"udp", "udp6", "tcp", "tcp6", "unix"}) {
        QFile file(QStringLiteral("/proc/self/net/") + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        int n = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            const QString inode = QString::fromLatin1(f.value(QByteArrayLiteral("unix") == table ? 6 : 9));
            if (inodes.contains(inode)) ++n;
        }
        if (n) kinds << QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(n);
    }
    return QStringLiteral("%1 (%2)").arg(inodes.size()).arg(kinds.join(QStringLiteral(", ")));
}

// CPU seconds of each of this process's threads, by thread name.
QMap<QString, double> threadCpu() {
    QMap<QString, double> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        const QList<QByteArray> f = text.mid(close + 2).split(' ');
        if (open < 0 || close < 0 || f.size() < 13) continue;
        // Fields after the name: state is 0, utime 11, stime 12.
        byName[QString::fromUtf8(text.mid(open + 1, close - open - 1))] += (f[11].toDouble() + f[12].toDouble()) / tick;
    }
    return byName;
}

// The threads that used CPU between two snapshots, busiest first, as "name 0.12 %".
QString busiestThreads(const QMap<QString, double>& before, const QMap<QString, double>& after, double seconds) {
    QList<QPair<double, QString>> used;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const double share = (it.value() - before.value(it.key())) / seconds * 100.0;
        if (share > 0.0) used.append({share, it.key()});
    }
    std::sort(used.begin(), used.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    QStringList parts;
    for (const auto& [share, name] : used) parts << QStringLiteral("%1 %2 %").arg(name).arg(share, 0, 'f', 2);
    return parts.join(QStringLiteral(", "));
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        runFor(5);
    }
    return true;
}

// A listener's piece size (µs) from the environment, for comparisons; `fallback` when unset.
qint64 segmentFromEnvironment(const char* name, qint64 fallback) {
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value >= 1000 ? value : fallback;
}

// Records the arrival time of every click (a jump above the threshold after quiet).
// A reader of a null sink's monitor sets how small the blocks that sink renders are, for
// every other reader too: on the microphone's feed the listener asks for the pieces the
// program's microphone asks for (`segmentUs`), so the microphone is not made to deliver
// 5 ms pieces (four times the wake-ups of a device read in 20 ms pieces).
class ClickListener {
public:
    ClickListener(const QString& source, qint64 segmentUs) {
        const QString description = QStringLiteral("pulsesrc device=%1 buffer-time=%2 latency-time=%3 ! "
                                                   "audio/x-raw,format=S16LE,rate=16000,channels=1 ! "
                                                   "appsink name=out sync=false")
                                        .arg(source)
                                        .arg(segmentUs * 4)
                                        .arg(segmentUs);
        pipeline_ = gst_parse_launch(description.toUtf8().constData(), nullptr);
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        thread_ = std::thread([this] { run(); });
    }
    ~ClickListener() {
        stop_ = true;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        thread_.join();
        gst_object_unref(sink_);
        gst_object_unref(pipeline_);
    }
    std::vector<Clock::time_point> clicks() {
        std::lock_guard lock(mutex_);
        return clicks_;
    }

private:
    void run() {
        Clock::time_point quietSince = Clock::now();
        bool loud = false;
        while (!stop_) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 50 * GST_MSECOND);
            if (!sample) continue;
            const auto arrived = Clock::now();
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* s = reinterpret_cast<const std::int16_t*>(map.data);
                const gsize n = map.size / 2;
                for (gsize i = 0; i < n; ++i) {
                    const bool now = std::abs(int(s[i])) > 2000;
                    const auto at = arrived - std::chrono::microseconds((n - i) * 1000000 / 16000);
                    if (now && !loud && at - quietSince > std::chrono::milliseconds(300)) {
                        std::lock_guard lock(mutex_);
                        clicks_.push_back(at);
                    }
                    if (now) quietSince = at;
                    loud = now;
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }

    GstElement* pipeline_;
    GstElement* sink_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> clicks_;
};

// One program's side of the call, driven by lines on stdin: "mark" starts the CPU
// window, "report" ends it, "leave" leaves the room and reports the idle figures.
int participant(char** argv) {
    const QString url = QString::fromLocal8Bit(argv[2]);
    const QString token = QString::fromLocal8Bit(argv[3]);
    CaptureOptions capture;
    capture.deviceId = QString::fromLocal8Bit(argv[4]);
    const QString output = QString::fromLocal8Bit(argv[5]);
    const bool speak = QByteArray(argv[6]) == "1";
    voice::MediaOptions media;
    media.restAfterQuietMs = std::atoi(argv[7]);
    QtScheduler scheduler;
    voice::LiveKitRoomFactory factory(&scheduler);
    factory.prepare();
    waitFor([&] { return factory.prepared(); }, 20000);
    const QString socketsBefore = openSockets();
    const double idleCpu0 = cpuSeconds();
    runFor(1000);
    const double idleBefore = (cpuSeconds() - idleCpu0) * 100.0;
    const long rssBefore = residentKiB();

    auto room = std::make_unique<voice::LiveKitRoom>(&scheduler, media);
    room->setOutputDevice(output);
    std::optional<std::optional<QString>> joined;
    QElapsedTimer joinClock;
    joinClock.start();
    room->connect(url, token, {}, [&](const std::optional<QString>& e) { joined = e; });
    if (!waitFor([&] { return joined.has_value(); }, 20000) || *joined) {
        std::printf("failed join %s\n", qPrintable(joined && *joined ? **joined : QStringLiteral("time-out")));
        return 1;
    }
    std::optional<std::optional<QString>> published;
    room->setMicrophoneEnabled(true, capture, [&](const std::optional<QString>& e) { published = e; });
    if (!waitFor([&] { return published.has_value(); }, 20000) || *published) {
        std::printf("failed publish\n");
        return 1;
    }
    if (!speak) room->media()->setCaptureMuted(true);
    std::printf("ready %lld\n", (long long)joinClock.elapsed());
    std::fflush(stdout);

    double cpu0 = 0;
    QMap<QString, double> threads0;
    QElapsedTimer window;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    bool done = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            done = true;
            return;
        }
        pending.append(chunk, int(n));
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n')).trimmed();
            pending.remove(0, pending.indexOf('\n') + 1);
            if (line == "mark") {
                cpu0 = cpuSeconds();
                threads0 = threadCpu();
                window.start();
            } else if (line == "report" || line == "report alone") {
                const double seconds = double(window.elapsed()) / 1000.0;
                const double share = (cpuSeconds() - cpu0) / seconds * 100.0;
                if (line == "report alone") {
                    std::printf("alone cpu %.2f playback %s; by thread: %s\n", share,
                                room->media()->playbackResting() ? "resting" : "running",
                                qPrintable(busiestThreads(threads0, threadCpu(), seconds)));
                } else {
                    std::printf("cpu %.2f rss %.1f%s\n", share, double(residentKiB() - rssBefore) / 1024.0,
                                room->media()->captureResting() ? " (microphone paused)" : "");
                }
                std::fflush(stdout);
            } else if (line == "leave") {
                bool left = false;
                room->disconnect([&](const std::optional<QString>&) { left = true; });
                waitFor([&] { return left; }, 5000);
                room.reset();
                // What the room hands to the event loop to delete (the program's main loop
                // would; this handler runs inside a nested loop, which does not).
                for (int i = 0; i < 5; ++i) {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    runFor(100);
                }
                const double c0 = cpuSeconds();
                runFor(2000);
                std::printf("idle cpu %.2f (before joining %.2f) sockets %s (before joining %s)\n",
                            (cpuSeconds() - c0) / 2.0 * 100.0, idleBefore, qPrintable(openSockets()),
                            qPrintable(socketsBefore));
                std::fflush(stdout);
                done = true;
            }
        }
    });
    // A plain event loop while the call runs: the bench adds no wake-ups of its own.
    QEventLoop call;
    QObject::connect(&input, &QSocketNotifier::activated, &call, [&] {
        if (done) call.quit();
    }, Qt::QueuedConnection);
    if (!done) call.exec();
    if (qEnvironmentVariableIsSet("GST_TRACERS")) gst_deinit();  // the leaks tracer reports here
    return 0;
}

// A participant process and the lines it printed.
struct Side {
    QProcess process;
    QList<QByteArray> lines;
    std::optional<QByteArray> lineStarting(const QByteArray& prefix) {
        while (process.canReadLine()) lines << process.readLine().trimmed();
        for (const QByteArray& line : std::as_const(lines)) {
            if (line.startsWith(prefix)) return line;
        }
        return std::nullopt;
    }
    std::optional<QByteArray> waitLine(const QByteArray& prefix, int ms) {
        std::optional<QByteArray> line;
        waitFor([&] { return (line = lineStarting(prefix)).has_value() || lineStarting("failed"); }, ms);
        return line;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    if (argc >= 8 && QByteArray(argv[1]) == "participant") return participant(argv);
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    bool alone = false, always = false;
    for (int i = 2; i < argc; ++i) {
        alone = alone || QByteArray(argv[i]) == "alone";
        always = always || QByteArray(argv[i]) == "always";
    }
    const QString restMs = QString::number(always ? 0 : voice::MediaOptions{}.restAfterQuietMs);

    QProcess server;
    server.start(QStringLiteral(KALEIDRA_DEVSERVER_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
    quint16 port = 0;
    waitFor([&] {
        server.waitForReadyRead(10);
        const QByteArray text = server.readAllStandardOutput();
        const int at = text.indexOf("127.0.0.1:");
        if (at >= 0) port = quint16(text.mid(at + 10).trimmed().toUInt());
        return port != 0;
    }, 20000);
    if (!port) {
        std::fprintf(stderr, "devserver did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto token = [&](const QString& identity) {
        return devserver::LiveKitToken::sign({"devkey", identity, identity, "ear", now - 10, now + 600}, "secret");
    };
    Side a, b;
    a.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    b.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto startA = [&] {
        a.process.start(QCoreApplication::applicationFilePath(),
                        {"participant", url, token("ear-a"), "kaleidra_mic", "kaleidra_null", "1", restMs});
    };
    b.process.start(QCoreApplication::applicationFilePath(),
                    {"participant", url, token("ear-b"), "ear_quiet.monitor", "ear_b", "0", restMs});
    if (!alone) startA();
    const auto readyB = b.waitLine("ready", 30000);
    std::optional<QByteArray> aloneB;
    std::unique_ptr<ClickListener> ear;
    if (alone && readyB) {
        ear = std::make_unique<ClickListener>(QStringLiteral("ear_b.monitor"),
                                              segmentFromEnvironment("KALEIDRA_EAR_SEGMENT_US", 5000));
        runFor(voice::MediaOptions{}.restAfterQuietMs + 1000);
        b.process.write("mark\n");
        runFor(10000);
        b.process.write("report alone\n");
        aloneB = b.waitLine("alone", 5000);
        startA();
    }
    const auto readyA = a.waitLine("ready", 30000);
    if (!readyA || !readyB) {
        std::fprintf(stderr, "the participants did not join: %s / %s\n", a.lines.join(' ').constData(),
                     b.lines.join(' ').constData());
        return 1;
    }
    runFor(1000);  // B subscribes to A's track

    std::vector<double> delays;
    {
        // The ear's 5 ms pieces make B's output sink render small blocks too (more wake-ups
        // of B's playback), but show the sound as soon as it is played.
        ClickListener mouth(QStringLiteral("kaleidra_tone_feed.monitor"),
                            segmentFromEnvironment("KALEIDRA_MOUTH_SEGMENT_US", voice::VoiceMedia::kDeviceSegmentUs));
        if (!ear) {
            ear = std::make_unique<ClickListener>(QStringLiteral("ear_b.monitor"),
                                                  segmentFromEnvironment("KALEIDRA_EAR_SEGMENT_US", 5000));
        }
        runFor(500);
        a.process.write("mark\n");
        b.process.write("mark\n");
        QProcess feed;
        feed.start(QStringLiteral("gst-launch-1.0"),
                   {"-q", "audiotestsrc", "is-live=true", "wave=ticks", "freq=1000", "sine-periods-per-tick=30",
                    "volume=0.8", "!", "audioconvert", "!", "pulsesink", "device=kaleidra_tone_feed"});
        feed.waitForStarted();
        runFor(seconds * 1000);
        feed.terminate();
        feed.waitForFinished(3000);
        a.process.write("report\n");
        b.process.write("report\n");
        runFor(500);
        const auto sent = mouth.clicks();
        const auto heard = ear->clicks();
        for (const auto& at : sent) {
            const auto match = std::find_if(heard.begin(), heard.end(), [&](const auto& h) {
                return h > at && h - at < std::chrono::milliseconds(800);
            });
            if (match != heard.end()) delays.push_back(std::chrono::duration<double, std::milli>(*match - at).count());
        }
        std::printf("clicks played %zu, heard at the other program %zu, paired %zu:", sent.size(), heard.size(),
                    delays.size());
        for (double d : delays) std::printf(" %.0f", d);
        std::printf(" ms\n");
        ear.reset();
    }
    const auto cpuA = a.waitLine("cpu", 5000);
    const auto cpuB = b.waitLine("cpu", 5000);
    a.process.write("leave\n");
    b.process.write("leave\n");
    const auto idleA = a.waitLine("idle", 10000);
    const auto idleB = b.waitLine("idle", 10000);
    a.process.waitForFinished(5000);
    b.process.waitForFinished(5000);
    server.terminate();
    server.waitForFinished(5000);

    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        std::printf("mouth to ear: median %.0f ms, min %.0f ms, max %.0f ms (%zu clicks)\n", delays[delays.size() / 2],
                    delays.front(), delays.back(), delays.size());
    }
    if (aloneB) std::printf("B alone in the room, 10 s: %s\n", aloneB->constData());
    std::printf("join to published: A %s ms, B %s ms\n", readyA->mid(6).constData(), readyB->mid(6).constData());
    std::printf("A (speaking) %s\nB (listening) %s\n", cpuA.value_or("no report").constData(),
                cpuB.value_or("no report").constData());
    std::printf("after leaving: A %s\n               B %s\n", idleA.value_or("no report").constData(),
                idleB.value_or("no report").constData());
    return delays.empty() ? 1 : 0;
}
