// The output device of a running call is changed: what is heard moves from one
// PulseAudio sink to the other without leaving the room (private PulseAudio with
// two null sinks, listened to on their monitors).
#include "VoiceRoomRig.h"

#include "core/common/QtScheduler.h"

#include <QScopeGuard>

#include <gst/gst.h>

using namespace kaleidra;
using namespace kaleidra::voice;
using kaleidra::testing::connectRoom;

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
        MediaOptions toneSide;
        toneSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4");
        toneSide.playbackLaunch = QStringLiteral("fakesink sync=true");
        MediaOptions listenSide;  // plays on the real output device
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        listenSide.restAfterQuietMs = 300;  // alone at first: the tone wakes a resting output
        LiveKitRoom a(&scheduler, toneSide);
        LiveKitRoom b(&scheduler, listenSide);
        b.setOutputDevice(QStringLiteral("kaleidra_null"));
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        std::optional<QString> published = QStringLiteral("pending");
        a.setMicrophoneEnabled(true, CaptureOptions{}, [&](const std::optional<QString>& e) { published = e; });
        QVERIFY(QTest::qWaitFor([&] { return published != QStringLiteral("pending"); }, 15000));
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
            std::optional<QString> done = QStringLiteral("pending");
            a.setMicrophoneEnabled(on, CaptureOptions{}, [&](const std::optional<QString>& e) { done = e; });
            QVERIFY(QTest::qWaitFor([&] { return done != QStringLiteral("pending"); }, 15000));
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
