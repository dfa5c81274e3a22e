// The output device of a running call is changed: what is heard moves from one
// PulseAudio sink to the other without leaving the room (private PulseAudio with
// two null sinks, listened to on their monitors).
#include "VoiceRoomRig.h"

#include "core/common/QtScheduler.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>

#include <gst/gst.h>

using namespace kaleidra;
using namespace kaleidra::voice;
using kaleidra::testing::connectRoom;
using kaleidra::testing::switchMicrophone;
using kaleidra::testing::toneSpeaker;

namespace {

constexpr double kHeard = -35.0;   // dB: the tone arrives
constexpr double kSilent = -60.0;  // dB: nothing arrives

// The level of what a PulseAudio sink plays, read from its monitor.
class SinkMonitor {
public:
    explicit SinkMonitor(const QString& sink) {
        const QString description = QStringLiteral("pulsesrc device=%1.monitor ! audioconvert ! "
                                                   "level interval=50000000 post-messages=true ! fakesink sync=false")
                                        .arg(sink);
        pipeline_ = gst_parse_launch(description.toUtf8().constData(), nullptr);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~SinkMonitor() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    // The latest level in dB (read off the bus, none before the first).
    double level() {
        GstBus* bus = gst_element_get_bus(pipeline_);
        while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
            const GstStructure* s = gst_message_get_structure(message);
            const GValue* rms = s && gst_structure_has_name(s, "level") ? gst_structure_get_value(s, "rms") : nullptr;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            const auto* channels = rms ? static_cast<const GValueArray*>(g_value_get_boxed(rms)) : nullptr;
            if (channels && channels->n_values > 0) last_ = g_value_get_double(&channels->values[0]);
            G_GNUC_END_IGNORE_DEPRECATIONS
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        return last_;
    }

private:
    GstElement* pipeline_;
    double last_ = -999;
};

QString pactl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A live tone written into a pipe that a PulseAudio source reads. While nobody records
// from that source the pipe fills and the writer waits; then it writes what it owes at
// once, as a device hands over a backlog after a stall.
class BackloggedMicrophone {
public:
    explicit BackloggedMicrophone(const QString& fifo) {
        module_ = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                         QStringLiteral("source_name=kaleidra_backlog_mic"), QStringLiteral("file=") + fifo,
                         QStringLiteral("format=s16le"), QStringLiteral("rate=48000"), QStringLiteral("channels=1")});
        if (module_.isEmpty()) return;
        std::signal(SIGPIPE, SIG_IGN);  // a write after the source is gone fails, nothing more
        const QString description = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4 ! "
                                                   "audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                                                   "filesink name=pipe sync=false buffer-mode=unbuffered location=%1")
                                        .arg(fifo);
        feed_ = gst_parse_launch(description.toUtf8().constData(), nullptr);
        GstElement* pipe = gst_bin_get_by_name(GST_BIN(feed_), "pipe");
        GstPad* in = gst_element_get_static_pad(pipe, "sink");
        gst_pad_add_probe(
            in, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer user) {
                static_cast<std::atomic<GstClockTime>*>(user)->store(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
                return GST_PAD_PROBE_OK;
            },
            &written_, nullptr);
        gst_object_unref(in);
        gst_object_unref(pipe);
        gst_element_set_state(feed_, GST_STATE_PLAYING);
    }
    ~BackloggedMicrophone() {
        // The source first: a writer waiting on the full pipe then fails (no reader left)
        // instead of holding its pipeline's stop for good.
        if (!module_.isEmpty()) pactl({QStringLiteral("unload-module"), module_});
        if (feed_) {
            gst_element_set_state(feed_, GST_STATE_NULL);
            gst_object_unref(feed_);
        }
    }
    bool loaded() const { return feed_ != nullptr; }
    static QString device() { return QStringLiteral("kaleidra_backlog_mic"); }
    // How far the writer is behind its tone's own time.
    GstClockTime owed() const {
        GstClock* clock = gst_element_get_clock(feed_);
        const GstClockTime written = written_.load();
        if (!clock || written == GST_CLOCK_TIME_NONE) {
            if (clock) gst_object_unref(clock);
            return 0;
        }
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(feed_);
        gst_object_unref(clock);
        return now > written ? now - written : 0;
    }

private:
    QString module_;
    GstElement* feed_ = nullptr;
    std::atomic<GstClockTime> written_{GST_CLOCK_TIME_NONE};
};

}  // namespace

class VoiceOutputTest : public QObject {
    Q_OBJECT

    testing::DevServerProcess server;
    QNetworkAccessManager network;
    QtScheduler scheduler;

    std::optional<testing::VoiceToken> fetchToken(const QString& signInToken) {
        return testing::fetchVoiceToken(server, network, signInToken, QStringLiteral("voice-out"));
    }

private slots:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        server.setConfig("{\"voiceTokenRequiresMembership\": false}");
        QVERIFY2(server.start(), qPrintable(server.output()));
    }

    void outputChangesDuringTheCall() {
        const auto ta = fetchToken(QStringLiteral("kdev-alvaro-5f1c9a2e7b"));
        const auto tb = fetchToken(QStringLiteral("kdev-lucia-8d3e6f0a41"));
        QVERIFY2(ta && tb, qPrintable(server.output()));
        const MediaOptions toneSide = toneSpeaker();
        MediaOptions listenSide;  // plays on the real output device
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        listenSide.restAfterQuietMs = 300;  // alone at first: the tone wakes a resting output
        LiveKitRoom a(&scheduler, toneSide);
        LiveKitRoom b(&scheduler, listenSide);
        b.setOutputDevice(QStringLiteral("kaleidra_null"));
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        const auto published = switchMicrophone(a, true);
        QVERIFY2(!published, qPrintable(published.value_or(QString())));

        SinkMonitor first(QStringLiteral("kaleidra_null"));
        SinkMonitor second(QStringLiteral("kaleidra_tone_feed"));
        QVERIFY2(QTest::qWaitFor([&] { return first.level() > kHeard; }, 10000), qPrintable(QString::number(first.level())));
        QVERIFY(second.level() < kSilent);

        b.setOutputDevice(QStringLiteral("kaleidra_tone_feed"));
        QVERIFY2(QTest::qWaitFor([&] { return second.level() > kHeard; }, 10000),
                 qPrintable(QString::number(second.level())));
        QVERIFY2(QTest::qWaitFor([&] { return first.level() < kSilent; }, 5000), qPrintable(QString::number(first.level())));

        // And back, twice in a row: the last one counts.
        b.setOutputDevice(QStringLiteral("kaleidra_tone_feed"));
        b.setOutputDevice(QStringLiteral("kaleidra_null"));
        QVERIFY2(QTest::qWaitFor([&] { return first.level() > kHeard; }, 10000), qPrintable(QString::number(first.level())));
        QVERIFY2(QTest::qWaitFor([&] { return second.level() < kSilent; }, 5000),
                 qPrintable(QString::number(second.level())));

        // A mutes: B's output rests; moved then (it wakes for that), it plays there when A speaks again.
        bool done = false;
        a.setMicrophoneEnabled(false, CaptureOptions{}, [&](const std::optional<QString>&) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return b.media()->playbackResting(); }, 5000));
        b.setOutputDevice(QStringLiteral("kaleidra_tone_feed"));
        done = false;
        a.setMicrophoneEnabled(true, CaptureOptions{}, [&](const std::optional<QString>&) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY2(QTest::qWaitFor([&] { return second.level() > kHeard; }, 10000),
                 qPrintable(QString::number(second.level())));
        QVERIFY(!b.media()->playbackResting());
        QVERIFY2(QTest::qWaitFor([&] { return first.level() < kSilent; }, 5000), qPrintable(QString::number(first.level())));
    }

    // The output rests and wakes again and again on a real device: heard every time (the
    // device's clock once read nonsense after some of the rests, and nothing more was heard).
    void restingOutputWakesEveryTime() {
        const auto ta = fetchToken(QStringLiteral("kdev-alvaro-5f1c9a2e7b"));
        const auto tb = fetchToken(QStringLiteral("kdev-lucia-8d3e6f0a41"));
        QVERIFY2(ta && tb, qPrintable(server.output()));
        const MediaOptions toneSide = toneSpeaker();
        MediaOptions listenSide;  // plays on the real output device
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        listenSide.restAfterQuietMs = 300;
        LiveKitRoom a(&scheduler, toneSide);
        LiveKitRoom b(&scheduler, listenSide);
        b.setOutputDevice(QStringLiteral("kaleidra_null"));
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        SinkMonitor ear(QStringLiteral("kaleidra_null"));
        for (int round = 0; round < 6; ++round) {
            const auto opened = switchMicrophone(a, true);
            QVERIFY2(!opened, qPrintable(opened.value_or(QString())));
            QVERIFY2(QTest::qWaitFor([&] { return ear.level() > kHeard; }, 5000),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(ear.level())));
            const auto closed = switchMicrophone(a, false, {}, 5000);
            QVERIFY2(!closed, qPrintable(closed.value_or(QString())));
            QVERIFY(QTest::qWaitFor([&] { return b.media()->playbackResting(); }, 5000));
            QVERIFY(QTest::qWaitFor([&] { return ear.level() < kSilent; }, 5000));
        }
    }

    // A microphone that hands over seconds of sound at once when it is opened: the call
    // goes on in real time after it (the blocks' stamps once ran ahead of the clock for
    // good, and only a block every few seconds went out).
    void microphoneBacklogDoesNotHoldTheCall() {
        const auto ta = fetchToken(QStringLiteral("kdev-alvaro-5f1c9a2e7b"));
        const auto tb = fetchToken(QStringLiteral("kdev-lucia-8d3e6f0a41"));
        QVERIFY2(ta && tb, qPrintable(server.output()));
        QTemporaryDir folder;
        BackloggedMicrophone microphone(folder.filePath(QStringLiteral("microphone")));
        QVERIFY(microphone.loaded());
        MediaOptions speakSide;  // captures the backlogged device
        speakSide.playbackLaunch = QStringLiteral("fakesink sync=true");
        MediaOptions listenSide;
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        listenSide.playbackLaunch = QStringLiteral("fakesink sync=true");
        LiveKitRoom a(&scheduler, speakSide);
        LiveKitRoom b(&scheduler, listenSide);
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        QVERIFY(QTest::qWaitFor([&] { return microphone.owed() > 2 * GST_SECOND; }, 10000));

        CaptureOptions options;
        options.deviceId = BackloggedMicrophone::device();
        options.noiseSuppression = false;  // a steady tone is noise to it
        const auto published = switchMicrophone(a, true, options);
        QVERIFY2(!published, qPrintable(published.value_or(QString())));
        QVERIFY(QTest::qWaitFor([&] { return b.media()->mixedBlocks() > 0; }, 10000));
        // 20 ms blocks: 100 of them take two seconds in real time.
        const quint64 first = b.media()->mixedBlocks();
        QVERIFY2(QTest::qWaitFor([&] { return b.media()->mixedBlocks() >= first + 100; }, 6000),
                 qPrintable(QString::number(b.media()->mixedBlocks() - first)));
    }

    // A muted microphone device is paused, not only ignored, and an unmute brings its
    // sound back (A captures the default source: the virtual microphone fed a tone).
    void mutedDeviceMicrophonePausesAndResumes() {
        const auto ta = fetchToken(QStringLiteral("kdev-alvaro-5f1c9a2e7b"));
        const auto tb = fetchToken(QStringLiteral("kdev-lucia-8d3e6f0a41"));
        QVERIFY2(ta && tb, qPrintable(server.output()));
        GstElement* feed = gst_parse_launch("audiotestsrc is-live=true wave=sine freq=440 volume=0.4 ! audioconvert ! "
                                            "pulsesink device=kaleidra_tone_feed",
                                            nullptr);
        QVERIFY(feed);
        gst_element_set_state(feed, GST_STATE_PLAYING);
        const auto stopFeed = qScopeGuard([feed] {
            gst_element_set_state(feed, GST_STATE_NULL);
            gst_object_unref(feed);
        });
        MediaOptions speakSide;  // captures the real input device
        speakSide.playbackLaunch = QStringLiteral("fakesink sync=true");
        MediaOptions listenSide;  // plays on the real output device
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        LiveKitRoom a(&scheduler, speakSide);
        LiveKitRoom b(&scheduler, listenSide);
        b.setOutputDevice(QStringLiteral("kaleidra_null"));
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        SinkMonitor ear(QStringLiteral("kaleidra_null"));
        for (const bool on : {true, false, true}) {
            const auto done = switchMicrophone(a, on);
            QVERIFY2(!done, qPrintable(done.value_or(QString())));
            if (on) {
                QVERIFY2(QTest::qWaitFor([&] { return ear.level() > kHeard; }, 10000),
                         qPrintable(QString::number(ear.level())));
                QVERIFY(!a.media()->captureResting());
            } else {
                QVERIFY(QTest::qWaitFor([&] { return a.media()->captureResting(); }, 5000));
                QVERIFY2(QTest::qWaitFor([&] { return ear.level() < kSilent; }, 5000),
                         qPrintable(QString::number(ear.level())));
            }
        }
    }
};

QTEST_GUILESS_MAIN(VoiceOutputTest)
#include "tst_voice_output.moc"
