/*
 * Tests for `LiveKitVoiceService`, with every collaborator replaced: a loopback HTTP peer answers
 * the token request, a fake room factory records what the service does to each room, `ListDevices`
 * stands in for the audio devices, and a `ManualScheduler` holds back reconnect and reset timers.
 * `Rig` builds the whole set, then `settle` and `drain` pump the event loop and due timers,
 * because most completions are queued. Each test drives the service through its public calls or
 * through a room's event listener. It then checks the service state, the fake room records, and
 * the log lines caught by `LogCapture`.
 */
#include "FakeVoiceRoom.h"
#include "LogCapture.h"
#include "../http/LoopbackHttpPeer.h"

#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "core/voice/LiveKitVoiceService.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

namespace {

// The backend's successful answer. The join test checks that `wsUrl` and `token` reach the room,
// and that `roomName` appears in the connected log line.
const QByteArray kGoodToken = "{\"token\":\"lk-jwt\",\"wsUrl\":\"ws://127.0.0.1:7880\",\"roomName\":\"scene-room\"}";

// Device lists set by each test. Every answer is queued on the caller's context object, so results
// arrive only on a later pass of the event loop.
class ListDevices final : public VoiceDevices {
public:
    QList<AudioDevice> inputs, outputs;
    // Counts diagnostic runs. `initialize` is expected to trigger exactly one.
    int diagnostics = 0;
    void inputDevices(QObject* c, Listed done) override { later(c, [this, done] { done(inputs); }); }
    void outputDevices(QObject* c, Listed done) override { later(c, [this, done] { done(outputs); }); }
    void migrateDeviceId(Kind kind, const std::optional<QString>& id, const std::optional<QString>&, QObject* c,
                         Resolved done) override {
        // `migrateDeviceId` returns the saved id only when a device with that id is in the list.
        // Otherwise it returns nothing. The third argument is ignored.
        const auto& list = kind == Kind::input ? inputs : outputs;
        std::optional<QString> found;
        for (const auto& d : list) {
            if (id && d.id == *id) found = d.id;
        }
        later(c, [done, found] { done(found); });
    }
    // `selectDefaultOutputDevice` prefers the device whose id is "default", falls back to the
    // first output, and returns nothing when the list is empty. With outputs spk-1 and default, it
    // picks default.
    void selectDefaultOutputDevice(QObject* c, Resolved done) override {
        std::optional<QString> id;
        for (const auto& d : outputs) {
            if (!id && d.id == QLatin1String("default")) id = d.id;
        }
        if (!id && !outputs.isEmpty()) id = outputs.front().id;
        later(c, [done, id] { done(id); });
    }
    void runDeviceDiagnostics(const VoiceDiagnosticsState&, QObject* c, std::function<void()> done) override {
        ++diagnostics;
        later(c, [done] {
            if (done) done();
        });
    }

private:
    // Queued invocation on `c` runs `f` on `c`'s thread at the next event loop pass, never inside
    // the calling method.
    static void later(QObject* c, std::function<void()> f) { QMetaObject::invokeMethod(c, std::move(f), Qt::QueuedConnection); }
};

// One service with its backend, clock, settings and rooms.
struct Rig {
    // Members are built in the order declared, so every constructor argument below already exists
    // when it is used. `service` needs the backend port, and `sub` needs the service.
    QNetworkAccessManager network;
    ManualScheduler clock;
    HttpClient http{&network, &clock};
    LoopbackHttpPeer backend;
    QObject context;
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    FakeVoiceRoomFactory rooms{&clock, &context};
    ListDevices devices;
    // The service reads this through the lambda on every call. Resetting it after construction
    // makes the next join look signed out.
    std::optional<QString> signInToken = QStringLiteral("sign-in-secret");
    // Declared before `service`, so log lines written from the service's construction onward are
    // captured.
    LogCapture log;
    LiveKitVoiceService service{{&clock, &http, &settings, &rooms, &devices,
                                 QStringLiteral("http://127.0.0.1:") + QString::number(backend.port()),
                                 [this] { return signInToken; }}};
    // Counts listener notifications. `presenceSpeakingAndLeave` checks that leaving raises it.
    int notifications = 0;
    Subscription sub = service.listen(&context, [this] { ++notifications; });

    // By default, every token request gets a 200 with `kGoodToken`. Tests can replace
    // `backend.respond` later.
    explicit Rig(QByteArray answer = httpAnswer(200, kGoodToken)) {
        backend.respond = [answer](const PeerRequest&) { return answer; };
    }
    void join(const QString& scene = QStringLiteral("scene-1")) { service.joinRoom(scene, &context, {}); }
    // Runs the event loop and due timers until the join attempt is over.
    bool settle() {
        return QTest::qWaitFor(
            [&] {
                // `runDue` fires timers already due at the current manual time without moving the
                // clock. Reconnects therefore start only after a test advances it.
                clock.runDue();
                // `qWaitFor` gives up after 5 s and returns false, which fails the `QVERIFY` that
                // wraps it.
                return service.state() != VoiceConnectionState::connecting;
            },
            5000);
    }
    // Runs due timers and queued completions a few rounds (room operations, replies).
    void drain() {
        // Five rounds let chains of queued completions and zero-delay timers finish, such as leave
        // then rejoin, or publish then log.
        for (int i = 0; i < 5; ++i) {
            clock.runDue();
            QCoreApplication::processEvents();
        }
    }
    // The event listener of the most recently created fake room. It is only meaningful after a
    // join has made a room.
    VoiceRoomEvents* events() { return rooms.last().listener; }
};

}  // namespace

class VoiceServiceTest : public QObject {
    Q_OBJECT

private slots:
    void join_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("connectError");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("line");
        auto row = [](const char* name, QByteArray answer, bool signedIn, const char* connectError,
                      VoiceConnectionState state, const char* line) {
            QTest::newRow(name) << answer << signedIn << QString(connectError) << int(state) << QString(line);
        };
        row("joins", httpAnswer(200, kGoodToken), true, "", VoiceConnectionState::connected,
            "[LiveKitVoice] Connected to room: scene-room");
        row("backend 403", httpAnswer(403, "forbidden"), true, "", VoiceConnectionState::error,
            "[LiveKitVoice] Token fetch failed: 403 forbidden");
        row("not signed in", httpAnswer(200, kGoodToken), false, "", VoiceConnectionState::error,
            "[LiveKitVoice] No auth token available");
        // A body that is JSON but has a numeric token is reported as an invalid response. A body
        // that is not JSON is reported as a failed fetch.
        row("token not a string", httpAnswer(200, "{\"token\":5,\"wsUrl\":\"ws://x\",\"roomName\":\"r\"}"), true, "",
            VoiceConnectionState::error, "[LiveKitVoice] Error joining room: Invalid token response");
        row("body not JSON", httpAnswer(200, "<html>"), true, "", VoiceConnectionState::error,
            "[LiveKitVoice] Error joining room: Failed to get LiveKit token");
        // Here the token fetch succeeds, and the fake room's connect fails with the scripted text.
        row("room refuses", httpAnswer(200, kGoodToken), true, "signal closed", VoiceConnectionState::error,
            "[LiveKitVoice] Error joining room: signal closed");
    }
    void join() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, signedIn);
        QFETCH(QString, connectError);
        QFETCH(int, state);
        QFETCH(QString, line);
        Rig rig(answer);
        // With no sign-in token, the join must fail with "No auth token available".
        if (!signedIn) rig.signInToken.reset();
        if (!connectError.isEmpty()) rig.rooms.script.connectError = connectError;
        rig.join(QStringLiteral("scene a&b#c"));
        // The state is already connecting when `joinRoom` returns, before any reply has arrived.
        QCOMPARE(rig.service.state(), VoiceConnectionState::connecting);
        QVERIFY(rig.settle());
        QCOMPARE(int(rig.service.state()), state);
        QVERIFY2(rig.log.has(line), qPrintable(rig.log.lines.join('\n')));
        if (signedIn) {
            const PeerRequest& request = rig.backend.requests.value(0);
            // The scene id stays one query value.
            QCOMPARE(request.target, QByteArray("/api/livekit/token?sceneId=scene%20a%26b%23c"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer sign-in-secret"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        }
        if (state == int(VoiceConnectionState::error)) {
            // Every failed join schedules its first retry one second later.
            QVERIFY(rig.log.has("[LiveKitVoice] Reconnecting in 1s (attempt 1)"));
            QCOMPARE(rig.clock.nextDueIn(), 1000ms);
        } else {
            QCOMPARE(rig.rooms.last().url, QStringLiteral("ws://127.0.0.1:7880"));
            QCOMPARE(rig.rooms.last().token, QStringLiteral("lk-jwt"));
            QVERIFY(rig.rooms.last().options.autoSubscribe);
            QCOMPARE(rig.rooms.last().options.protocolVersion, 12);
            // The connect options sent to the room: auto-subscribe on, protocol 12, and a
            // 10-second phase time-out.
            QCOMPARE(rig.rooms.last().options.phaseTimeout, 10000ms);
        }
        // The sign-in token may appear in a request header, but never in any log line.
        QVERIFY(!rig.log.lines.join('\n').contains(QStringLiteral("sign-in-secret")));
    }

    void backOffStopsAfterTenAttempts() {
        Rig rig(httpAnswer(500, "down"));
        rig.join();
        QVERIFY(rig.settle());
        // The back-off doubles from 1 s up to 16 s, then stays at 30 s, for ten retries in total.
        const QList<int> delays{1, 2, 4, 8, 16, 30, 30, 30, 30, 30};
        for (int i = 0; i < delays.size(); ++i) {
            QVERIFY(rig.log.has(QStringLiteral("[LiveKitVoice] Reconnecting in %1s (attempt %2)")
                                    .arg(delays[i])
                                    .arg(i + 1)));
            QCOMPARE(rig.clock.nextDueIn(), std::chrono::milliseconds(delays[i] * 1000));
            rig.clock.advance(std::chrono::milliseconds(delays[i] * 1000));
            QVERIFY(rig.settle());
        }
        // Eleven token requests: the first join plus ten retries.
        QCOMPARE(rig.backend.requests.size(), 11);
        QVERIFY(rig.log.has("[LiveKitVoice] Max reconnection attempts reached"));
        QVERIFY(!rig.service.shouldReconnect());
        // Once the limit is reached, no timer is left pending and `shouldReconnect()` is false.
        QCOMPARE(rig.clock.pendingCount(), 0);
        QCOMPARE(rig.log.holding("Attempting reconnection...").size(), 10);
    }

    void successResetsAttemptsAndDropResumes() {
        // The first token fetch fails. After the 1 s retry, the backend answers 200.
        Rig rig(httpAnswer(500));
        rig.join();
        QVERIFY(rig.settle());
        rig.backend.respond = [](const PeerRequest&) { return httpAnswer(200, kGoodToken); };
        rig.clock.advance(1s);
        QVERIFY(rig.settle());
        QCOMPARE(rig.service.state(), VoiceConnectionState::connected);
        // A successful connect resets the attempt count to 0.
        QCOMPARE(rig.service.reconnectAttempts(), 0);
        // The room drops: back to disconnected, and the first delay again.
        rig.events()->disconnected(QStringLiteral("SIGNAL_CLOSE"));
        QCOMPARE(rig.service.state(), VoiceConnectionState::disconnected);
        QVERIFY(rig.log.has("[LiveKitVoice] Room disconnected: SIGNAL_CLOSE"));
        // The delay starts again at 1 s, not at the next step after the failure before.
        QCOMPARE(rig.clock.nextDueIn(), 1000ms);
        rig.clock.advance(1s);
        QVERIFY(rig.settle());
        QCOMPARE(rig.service.state(), VoiceConnectionState::connected);
        // The reconnect creates a second room, and the first one has been destroyed.
        QCOMPARE(rig.rooms.logs.size(), size_t(2));
        QVERIFY(rig.rooms.logs[0]->destroyed);
    }

    void leaveStopsReconnection() {
        Rig rig(httpAnswer(500));
        rig.join();
        QVERIFY(rig.settle());
        bool left = false;
        rig.service.leaveRoom(&rig.context, [&](const std::optional<QString>&) { left = true; });
        QVERIFY(QTest::qWaitFor([&] { return left; }, 1000));
        // A retry was pending at 1 s when the test left the room. Sixty seconds later there has
        // still been only the first request, so leaving cancels that retry.
        rig.clock.advance(60s);
        QCOMPARE(rig.backend.requests.size(), 1);
        QCOMPARE(rig.service.state(), VoiceConnectionState::disconnected);
        // Leaving also clears the scene id.
        QVERIFY(!rig.service.sceneId());
        QVERIFY(rig.log.has("[LiveKitVoice] Left room"));
    }

    void secondJoinIsIgnoredOrSwitches() {
        Rig rig;
        rig.join();
        // A second join while the first is still connecting is ignored, and the ignore is logged.
        rig.join();
        QVERIFY(rig.log.has("[LiveKitVoice] Already connecting, ignoring join request"));
        QVERIFY(rig.settle());
        // Joining the scene already connected creates no new room.
        rig.join();
        QVERIFY(rig.log.has("[LiveKitVoice] Already in room for scene: scene-1"));
        QCOMPARE(rig.rooms.logs.size(), size_t(1));
        // A different scene disconnects the current room once, then joins a second room.
        rig.join(QStringLiteral("scene-2"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Leaving and rejoining go through queued completions and timers, so `drain` runs
                // inside the wait.
                rig.drain();
                return rig.service.sceneId() == QStringLiteral("scene-2") &&
                       rig.service.state() == VoiceConnectionState::connected;
            },
            5000));
        QCOMPARE(rig.rooms.logs[0]->disconnects, 1);
        QVERIFY(rig.log.has("[LiveKitVoice] Leaving room..."));
        QCOMPARE(rig.rooms.logs.size(), size_t(2));
    }

    // A scene change while the first room is still connecting ends in the new scene's room,
    // whether the first attempt succeeds or fails; asking again for the same scene changes nothing.
    void sceneChangeWhileConnectingJoinsLatestScene_data() {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("first connects") << false;
        QTest::newRow("first fails") << true;
    }
    void sceneChangeWhileConnectingJoinsLatestScene() {
        QFETCH(bool, firstFails);
        Rig rig;
        if (firstFails) rig.rooms.script.connectError = QStringLiteral("signal connection error");
        rig.join(QStringLiteral("scene-1"));
        // The request for scene-2 is logged as ignored. Even so, the connection that results is
        // scene-2's, so the request is not simply dropped.
        rig.join(QStringLiteral("scene-2"));
        QVERIFY(rig.log.has("[LiveKitVoice] Already connecting, ignoring join request"));
        QVERIFY(QTest::qWaitFor([&] { return !rig.rooms.logs.empty(); }, 5000));
        // Cleared after the first room exists. Only that first connect sees the scripted error.
        rig.rooms.script.connectError.reset();  // only the first room fails
        QVERIFY(QTest::qWaitFor(
            [&] {
                rig.drain();
                return rig.service.sceneId() == QStringLiteral("scene-2") &&
                       rig.service.state() == VoiceConnectionState::connected;
            },
            5000));
        QCOMPARE(rig.rooms.logs.size(), size_t(2));
        // When the first attempt fails, the pending scene change replaces back-off, so no
        // one-second retry is scheduled.
        QVERIFY(!rig.log.has("[LiveKitVoice] Reconnecting in 1s (attempt 1)"));
    }

    void unmuteBeforeConnectPublishesAfter() {
        Rig rig;
        rig.join();
        // An unmute before the room connects changes `isMuted()` at once and defers publishing
        // until the room is connected.
        rig.service.setMuted(false, &rig.context, {});
        QVERIFY(!rig.service.isMuted());
        QVERIFY(rig.settle());
        rig.drain();
        // The deferred publish happens exactly once, after connecting.
        QCOMPARE(rig.rooms.last().micCalls, QList<bool>{true});
        QVERIFY(rig.log.has("[LiveKitVoice] No input device selected, using system default"));
        QVERIFY(rig.log.has("[LiveKitVoice] Published audio track"));
        QVERIFY(rig.log.has("[LiveKitVoice] Local audio track active - muted: false"));
        const CaptureOptions capture = *rig.rooms.last().lastCapture;
        // The capture settings: echo cancellation, noise suppression and automatic gain control
        // are on, and the high-pass filter is off.
        QVERIFY(capture.echoCancellation && capture.noiseSuppression && capture.autoGainControl);
        QVERIFY(!capture.highPassFilter);
        // Muting while connected unpublishes.
        rig.service.setMuted(true, &rig.context, {});
        rig.drain();
        QCOMPARE(rig.rooms.last().micCalls, (QList<bool>{true, false}));
        QVERIFY(rig.log.has("[LiveKitVoice] Unpublished audio track"));
        QVERIFY(rig.log.has("[LiveKitVoice] Muted: true"));
    }

    // Push-to-talk publishes the microphone muted at join, so a press only unmutes.
    void pushToTalkPublishesMutedAtJoin_data() {
        // In push-to-talk mode, the service publishes one muted track once connected, whether the
        // mode was set before or after the join. Open voice publishes none.
        QTest::addColumn<int>("when");  // 0: before joining, 1: once joined, 2: never (open voice)
        QTest::newRow("mode set before joining") << 0;
        QTest::newRow("mode set once joined") << 1;
        QTest::newRow("open voice") << 2;
    }
    void pushToTalkPublishesMutedAtJoin() {
        QFETCH(int, when);
        Rig rig;
        if (when == 0) rig.service.setPushToTalk(true);
        rig.join();
        QVERIFY(rig.settle());
        rig.drain();
        if (when == 1) rig.service.setPushToTalk(true);
        rig.drain();
        const int expected = when == 2 ? 0 : 1;
        QCOMPARE(rig.rooms.last().mutedPublishes, expected);
        QCOMPARE(rig.log.has("[LiveKitVoice] Published audio track muted, ready for push-to-talk"), expected == 1);
        // The muted publish does not go through the microphone calls, and the service still
        // reports itself as muted.
        QVERIFY(rig.rooms.last().micCalls.isEmpty());
        QVERIFY(rig.service.isMuted());
        // Press and release: unmute and mute the same track, nothing published again.
        rig.service.setMuted(false, &rig.context, {});
        rig.drain();
        rig.service.setMuted(true, &rig.context, {});
        // Turning push-to-talk on again adds no muted publish in any row. That includes open
        // voice, whose microphone has already been switched on and off.
        rig.service.setPushToTalk(true);
        rig.drain();
        QCOMPARE(rig.rooms.last().micCalls, (QList<bool>{true, false}));
        QCOMPARE(rig.rooms.last().mutedPublishes, expected);
    }

    void publishErrorKeepsRoom() {
        Rig rig;
        // The scripted error makes every microphone call fail in this room.
        rig.rooms.script.micError = QStringLiteral("no capture device");
        rig.join();
        QVERIFY(rig.settle());
        rig.service.setMuted(false, &rig.context, {});
        rig.drain();
        QVERIFY(rig.log.has("[LiveKitVoice] Error publishing audio track: no capture device"));
        // A failed publish is logged, and the room connection is kept.
        QCOMPARE(rig.service.state(), VoiceConnectionState::connected);
    }

    void volumes_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("stored");
        // Levels are clamped to the range 0 to 1 when stored. For example, 1.7 becomes 1.0 and
        // -0.2 becomes 0.0.
        QTest::newRow("above one") << 1.7 << 1.0;
        QTest::newRow("below zero") << -0.2 << 0.0;
        QTest::newRow("inside") << 0.35 << 0.35;
    }
    void volumes() {
        QFETCH(double, level);
        QFETCH(double, stored);
        Rig rig;
        // A user with no stored level reads as 1.0.
        QCOMPARE(rig.service.getUserVolume(QStringLiteral("u1")), 1.0);
        rig.service.setUserVolume(QStringLiteral("u1"), level);
        QCOMPARE(rig.service.getUserVolume(QStringLiteral("u1")), stored);
        // The level is set before any room exists. It must still reach that participant's playback
        // once the join completes.
        rig.join();
        QVERIFY(rig.settle());
        // The level reaches that participant's playback.
        QCOMPARE(rig.rooms.last().volumes.value(QStringLiteral("u1")), stored);
    }

    void presenceSpeakingAndLeave() {
        Rig rig;
        // Participants the fake room reports as already present when connecting. The service must
        // count them as in voice.
        rig.rooms.script.present = {QStringLiteral("early")};
        rig.join();
        QVERIFY(rig.settle());
        QVERIFY(rig.service.isUserInVoice(QStringLiteral("early")));
        VoiceRoomEvents* ev = rig.events();
        ev->participantConnected(QStringLiteral("u1"));
        ev->participantConnected(QStringLiteral("u2"));
        ev->trackSubscribed(QStringLiteral("u2"), TrackKind::audio, QStringLiteral("TR_AM1"), true);
        QVERIFY(rig.log.has("[LiveKitVoice] Subscribed to audio from: u2. Track sid: TR_AM1"));
        // The `true` argument marks the subscribed publication as muted, which produces the
        // warning line.
        QVERIFY(rig.log.has("[LiveKitVoice] Warning: Subscribed track from u2 is initially MUTED in publication."));
        ev->activeSpeakersChanged({QStringLiteral("u1")});
        QVERIFY(rig.service.isUserSpeaking(QStringLiteral("u1")));
        // Each speakers event replaces the whole set, so u1 stops speaking when only u2 is listed.
        ev->activeSpeakersChanged({QStringLiteral("u2")});
        QVERIFY(!rig.service.isUserSpeaking(QStringLiteral("u1")));
        QVERIFY(rig.service.isUserSpeaking(QStringLiteral("u2")));
        rig.service.setUserVolume(QStringLiteral("u1"), 0.5);
        rig.service.setUserVolume(QStringLiteral("u2"), 0.25);
        ev->participantDisconnected(QStringLiteral("u1"));
        QVERIFY(!rig.service.isUserInVoice(QStringLiteral("u1")));
        // When a participant disconnects, their stored level is dropped and reads as 1.0 again.
        QCOMPARE(rig.service.getUserVolume(QStringLiteral("u1")), 1.0);
        ev->connectionQualityChanged(QStringLiteral("u2"), ConnectionQuality::lost);
        QVERIFY(rig.log.has("[LiveKitVoice] WARNING: Poor connection detected for u2. This may cause one-way audio."));
        const int before = rig.notifications;
        bool left = false;
        rig.service.leaveRoom(&rig.context, [&](const std::optional<QString>&) { left = true; });
        QVERIFY(QTest::qWaitFor([&] { rig.drain(); return left; }, 1000));
        // Leaving notifies listeners and clears presence and speaking state. The stored level of
        // 0.25 for u2 is kept.
        QVERIFY(rig.notifications > before);
        QVERIFY(!rig.service.isUserInVoice(QStringLiteral("u2")));
        QVERIFY(!rig.service.isUserSpeaking(QStringLiteral("u2")));
        QCOMPARE(rig.service.getUserVolume(QStringLiteral("u2")), 0.25);
        // After leaving, the room is either destroyed or detached from the service.
        QVERIFY(rig.rooms.last().destroyed || rig.rooms.last().listener == nullptr);
    }

    void forceRelaySetting() {
        Rig rig;
        // The relay setting is written straight to the store and read at join time, where it
        // becomes `relayOnly`.
        rig.store.setBool(prefkeys::kForceRelay, true);
        rig.join();
        QVERIFY(rig.settle());
        QVERIFY(rig.rooms.last().options.relayOnly);
    }

    void initializeResolvesDevices() {
        Rig rig;
        rig.devices.inputs = {{QStringLiteral("mic-2"), QStringLiteral("USB Mic"), 2}};
        rig.devices.outputs = {{QStringLiteral("spk-1"), QStringLiteral("Speakers"), 2},
                               {QStringLiteral("default"), QStringLiteral("Default"), 2}};
        rig.settings.setSelectedMicDeviceId(QStringLiteral("mic-2"));
        bool ready = false;
        rig.service.initialize(&rig.context, [&](const std::optional<QString>&) { ready = true; });
        QVERIFY(QTest::qWaitFor([&] { return ready; }, 1000));
        // Each `initialize` call runs device diagnostics once.
        QCOMPARE(rig.devices.diagnostics, 1);
        QCOMPARE(rig.service.selectedInputDeviceId(), QStringLiteral("mic-2"));
        // No output was saved, so the device list's own choice is used: "default" wins even though
        // spk-1 comes first in the list.
        QCOMPARE(rig.service.selectedOutputDeviceId(), QStringLiteral("default"));
        QVERIFY(rig.log.has("[LiveKitVoice] Initialized with input: mic-2, output: default"));
        // A saved output that is present is played to as it is.
        rig.settings.setSelectedOutputDeviceId(QStringLiteral("spk-1"));
        ready = false;
        rig.service.initialize(&rig.context, [&](const std::optional<QString>&) { ready = true; });
        QVERIFY(QTest::qWaitFor([&] { return ready; }, 1000));
        // A saved output that is present in the device list is logged with its name and kept as
        // the selection.
        QVERIFY(rig.log.has("[LiveKitVoice] Default output device selected: Speakers"));
        QCOMPARE(rig.service.selectedOutputDeviceId(), QStringLiteral("spk-1"));
        rig.join();
        QVERIFY(rig.settle());
        // The selected output is handed to the room at join.
        QCOMPARE(rig.rooms.last().output, QStringLiteral("spk-1"));
    }

    void emergencyResetRestartsMicrophone() {
        Rig rig;
        rig.settings.setSelectedMicDeviceId(QStringLiteral("mic-2"));
        // Both a saved microphone and a saved output name exist before the reset, so their
        // clearing can be checked afterwards.
        rig.settings.setSelectedOutputDeviceName(QStringLiteral("Speakers"));
        rig.devices.inputs = {{QStringLiteral("mic-2"), QStringLiteral("USB Mic"), 2}};
        bool ready = false;
        rig.service.initialize(&rig.context, [&](const std::optional<QString>&) { ready = true; });
        QVERIFY(QTest::qWaitFor([&] { return ready; }, 1000));
        QCOMPARE(rig.service.selectedInputDeviceId(), QStringLiteral("mic-2"));
        rig.join();
        QVERIFY(rig.settle());
        rig.service.setMuted(false, &rig.context, {});
        rig.drain();
        bool done = false;
        rig.service.emergencyAudioReset(&rig.context, [&](const std::optional<QString>&) { done = true; });
        rig.drain();
        // The reset unpublishes the microphone at once, then waits before publishing it again.
        QCOMPARE(rig.rooms.last().micCalls, (QList<bool>{true, false}));
        // At 499 ms there has been no republish yet. At 500 ms it happens, so the wait is exactly
        // half a second.
        rig.clock.advance(499ms);
        QCOMPARE(rig.rooms.last().micCalls.size(), 2);
        rig.clock.advance(1ms);
        QVERIFY(QTest::qWaitFor([&] { rig.drain(); return done; }, 1000));
        QCOMPARE(rig.rooms.last().micCalls, (QList<bool>{true, false, true}));
        // The microphone is republished without a device id, the saved microphone id and output
        // name are cleared, and the service falls back to the system defaults.
        QVERIFY(!rig.rooms.last().lastCapture->deviceId);
        QVERIFY(!rig.settings.getSelectedMicDeviceId());
        QVERIFY(!rig.settings.getSelectedOutputDeviceName());
        QVERIFY(rig.log.has("[Emergency] Reset complete. Using system defaults."));
    }
};

QTEST_MAIN(VoiceServiceTest)
#include "tst_voice_service.moc"
