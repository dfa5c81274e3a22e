// Two voice rooms of one scene on the devserver's voice server: a tone sent by
// one arrives at the other, muting stops it, leaving is seen by the other.
#include "VoiceRoomRig.h"

#include "core/common/QtScheduler.h"

using namespace kaleidra;
using namespace kaleidra::voice;
using kaleidra::testing::connectRoom;
using kaleidra::testing::switchMicrophone;
using kaleidra::testing::toneSpeaker;
using namespace std::chrono_literals;

namespace {

// Everything a room reports, for the checks.
struct Recorder final : VoiceRoomEvents {
    QStringList joined, left, subscribed, speakers, drops, published, unmuted;
    void participantConnected(const QString& id) override { joined << id; }
    void participantDisconnected(const QString& id) override { left << id; }
    void trackPublished(const QString& id, TrackKind) override { published << id; }
    void trackSubscribed(const QString& id, TrackKind, const QString&, bool) override { subscribed << id; }
    void activeSpeakersChanged(const QStringList& ids) override { speakers = ids; }
    void disconnected(const QString& reason) override { drops << reason; }
    void connectionQualityChanged(const QString&, ConnectionQuality) override {}
    void localTrackPublished(TrackKind, bool, bool) override {}
    void trackMuted(const QString&, TrackKind) override {}
    void trackUnmuted(const QString& id) override { unmuted << id; }
};

constexpr double kHeard = -35.0;   // dB: the tone arrives
constexpr double kSilent = -60.0;  // dB: nothing arrives

}  // namespace

class VoiceRoomsTest : public QObject {
    Q_OBJECT

    testing::DevServerProcess server;
    QNetworkAccessManager network;
    QtScheduler scheduler;

    std::optional<testing::VoiceToken> fetchToken(const QString& signInToken, const QString& scene) {
        return testing::fetchVoiceToken(server, network, signInToken, scene);
    }

private slots:
    void initTestCase() {
        server.setConfig("{\"voiceTokenRequiresMembership\": false}");
        QVERIFY2(server.start(), qPrintable(server.output()));
    }

    void twoRoomsHearEachOther() {
        // Two of the devserver's built-in accounts.
        const QStringList signIns{QStringLiteral("kdev-alvaro-5f1c9a2e7b"), QStringLiteral("kdev-lucia-8d3e6f0a41")};
        const auto ta = fetchToken(signIns[0], QStringLiteral("voice-it"));
        const auto tb = fetchToken(signIns[1], QStringLiteral("voice-it"));
        QVERIFY2(ta && tb, qPrintable(server.output()));

        const MediaOptions toneSide = toneSpeaker();
        MediaOptions listenSide;
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        listenSide.playbackLaunch = QStringLiteral("fakesink sync=true");
        listenSide.measureLevels = true;
        listenSide.restAfterQuietMs = 300;

        LiveKitRoom a(&scheduler, toneSide);
        LiveKitRoom b(&scheduler, listenSide);
        Recorder ea, eb;
        a.setEventsListener(&ea);
        b.setEventsListener(&eb);
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        const QString aId = a.localIdentity();
        // B sees A arrive.
        QVERIFY2(QTest::qWaitFor([&] { return eb.joined.contains(aId) || b.remoteParticipants().contains(aId); },
                                 10000),
                 qPrintable(server.output()));

        // A speaks: the tone reaches B, and B's room knows A is speaking.
        auto published = switchMicrophone(a, true);
        QVERIFY2(!published, qPrintable(published.value_or(QString())));
        QVERIFY2(QTest::qWaitFor([&] { return b.remoteLevel(aId).value_or(-999) > kHeard; }, 10000),
                 qPrintable(QString::number(b.remoteLevel(aId).value_or(-999))));
        QVERIFY(eb.subscribed.contains(aId));
        QVERIFY2(QTest::qWaitFor([&] { return eb.speakers.contains(aId); }, 5000), "no speaker update for A");

        // A mutes: silence at B.
        bool muted = false;
        a.setMicrophoneEnabled(false, CaptureOptions{}, [&](const std::optional<QString>&) { muted = true; });
        QVERIFY(QTest::qWaitFor([&] { return muted; }, 5000));
        // (Nothing arrives at all once the server stops forwarding: no level counts as silence.)
        QVERIFY2(QTest::qWaitFor([&] { return b.remoteLevel(aId).value_or(-999) < kSilent; }, 5000),
                 qPrintable(QString::number(b.remoteLevel(aId).value_or(-999))));
        // Nothing heard (a muted sender's keep-alive is silence): B's playback rests, and
        // B's microphone opens meanwhile (its echo canceller reads the resting chain).
        QVERIFY(QTest::qWaitFor([&] { return b.media()->playbackResting(); }, 5000));
        const auto bPublished = switchMicrophone(b, true);
        QVERIFY2(!bPublished, qPrintable(bPublished.value_or(QString())));

        // A leaves: B is told.
        bool left = false;
        a.disconnect([&](const std::optional<QString>&) { left = true; });
        QVERIFY(QTest::qWaitFor([&] { return left; }, 5000));
        QVERIFY2(QTest::qWaitFor([&] { return eb.left.contains(aId); }, 10000), qPrintable(server.output()));
        QVERIFY(!b.remoteParticipants().contains(aId));

        // A comes back and speaks: B hears the tone again, also when the new track comes
        // through the media section the ended one used (its end must not close B's branch).
        const quint64 mixedBefore = b.media()->mixedBlocks();
        LiveKitRoom again(&scheduler, toneSide);
        QVERIFY2(connectRoom(again, *ta), qPrintable(server.output()));
        published = switchMicrophone(again, true);
        QVERIFY2(!published, qPrintable(published.value_or(QString())));
        QVERIFY2(QTest::qWaitFor([&] { return b.remoteLevel(aId).value_or(-999) > kHeard; }, 10000),
                 qPrintable(QString::number(b.remoteLevel(aId).value_or(-999))));
        QVERIFY2(QTest::qWaitFor([&] { return b.media()->mixedBlocks() > mixedBefore + 20; }, 5000),
                 "the returning speaker's sound did not reach B's mixer");
        QVERIFY(!b.media()->playbackResting());
        QVERIFY(eb.drops.isEmpty());
    }

    // Push-to-talk publishes the microphone muted at join; a press only unmutes it,
    // also when it comes while the muted publication is still on its way.
    void mutedPublicationThenUnmute_data() {
        QTest::addColumn<bool>("pressEarly");
        QTest::newRow("press once published") << false;
        QTest::newRow("press while publishing") << true;
    }
    void mutedPublicationThenUnmute() {
        QFETCH(bool, pressEarly);
        const QString scene = pressEarly ? QStringLiteral("ptt-early") : QStringLiteral("ptt-late");
        const auto ta = fetchToken(QStringLiteral("kdev-alvaro-5f1c9a2e7b"), scene);
        const auto tb = fetchToken(QStringLiteral("kdev-lucia-8d3e6f0a41"), scene);
        QVERIFY2(ta && tb, qPrintable(server.output()));
        const MediaOptions toneSide = toneSpeaker();
        MediaOptions listenSide = toneSide;
        listenSide.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
        listenSide.measureLevels = true;
        LiveKitRoom a(&scheduler, toneSide);
        LiveKitRoom b(&scheduler, listenSide);
        Recorder eb;
        b.setEventsListener(&eb);
        QVERIFY2(connectRoom(b, *tb), qPrintable(server.output()));
        QVERIFY2(connectRoom(a, *ta), qPrintable(server.output()));
        const QString aId = a.localIdentity();

        std::optional<QString> ready = QStringLiteral("pending");
        a.publishMicrophoneMuted(CaptureOptions{}, [&](const std::optional<QString>& e) { ready = e; });
        std::optional<QString> opened = QStringLiteral("pending");
        auto press = [&] {
            a.setMicrophoneEnabled(true, CaptureOptions{}, [&](const std::optional<QString>& e) { opened = e; });
        };
        if (pressEarly) press();
        QVERIFY(QTest::qWaitFor([&] { return ready != QStringLiteral("pending"); }, 15000));
        QVERIFY2(!ready, qPrintable(ready.value_or(QString())));
        if (!pressEarly) {
            // Out and muted: B learns of the track, nothing of it is heard.
            QCOMPARE(a.localAudioMuted(), std::optional<bool>(true));
            QVERIFY2(QTest::qWaitFor([&] { return eb.published.contains(aId); }, 10000), qPrintable(server.output()));
            QVERIFY(!b.remoteLevel(aId));
            press();
        }
        QVERIFY(QTest::qWaitFor([&] { return opened != QStringLiteral("pending"); }, 15000));
        QVERIFY2(!opened, qPrintable(opened.value_or(QString())));
        QCOMPARE(a.localAudioMuted(), std::optional<bool>(false));
        QVERIFY2(QTest::qWaitFor([&] { return b.remoteLevel(aId).value_or(-999) > kHeard; }, 10000),
                 qPrintable(QString::number(b.remoteLevel(aId).value_or(-999))));
        if (!pressEarly) QVERIFY(eb.unmuted.contains(aId));
    }
};

QTEST_GUILESS_MAIN(VoiceRoomsTest)
#include "tst_voice_rooms.moc"
