// Scenes from the chat state: joining by owner name, the owner's join-request
// popup with its 7-second refusal, the requester's outcome, expelling, and the
// side panels' state. Against a real WebSocket server on loopback, manual clock.
#include "chat/ChatFixture.h"

using namespace kaleidra;
using namespace kaleidra::test;
using json::Json;
using namespace std::chrono_literals;

namespace {
// Three users and two scenes; u1's scene comes first and is locked, so ownerTest can change its
// owner through index 0.
const Json kState = {{"event", "server:state"},
                     {"users", {{{"id", "u1"}, {"username", "Ana"}, {"team", "CNP"}},
                                {{"id", "u2"}, {"username", "Luis"}, {"team", "GC"}},
                                {{"id", "u3"}, {"username", "Marta"}, {"team", "061"}}}},
                     {"scenes", {{{"id", "s-u1"}, {"ownerId", "u1"}, {"members", {"u1", "u3"}}, {"locked", true}},
                                 {{"id", "s-u2"}, {"ownerId", "u2"}, {"members", {"u2"}}}}}};
}  // namespace

class SceneFlowTest : public QObject {
    Q_OBJECT
private slots:
    void joinAnswers_data();
    void joinAnswers();
    void joiningOneselfLeavesTheScene();
    void joinWithoutAnswerIsANetworkError();
    void requestIsRefusedAfterSevenSeconds();
    void requestAnsweredOnce_data();
    void requestAnsweredOnce();
    void newerRequestReplacesOlder();
    void requestSoundOnlyForLockedOwnScene();
    void outcomeAsRequester_data();
    void outcomeAsRequester();
    void leavingTheSceneDropsThePendingRequest();
    void kickClosesMembersAndSaysSo();
    void panelsExcludeEachOther();
    void ownerTest();
};

void SceneFlowTest::joinAnswers_data() {
    QTest::addColumn<Json>("answer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("scene");
    // Each row is the server's answer to scene:join. A pending request or a refusal leaves the
    // user in s-u1, a direct join moves to the returned scene, and an ok answer with neither key
    // shows no outcome.
    QTest::newRow("pending") << Json{{"ok", true}, {"pendingRequest", true}} << "Solicitud enviada..." << "s-u1";
    QTest::newRow("direct") << Json{{"ok", true}, {"sceneId", "s-u2"}} << "Te has unido a la escena." << "s-u2";
    QTest::newRow("refused") << Json{{"ok", false}, {"error", "scene_not_found"}} << "Error al solicitar unión"
                             << "s-u1";
    QTest::newRow("neither") << Json{{"ok", true}} << "" << "s-u1";
}

void SceneFlowTest::joinAnswers() {
    QFETCH(Json, answer);
    QFETCH(QString, outcome);
    QFETCH(QString, scene);
    ChatRig rig;
    rig.start();
    LogRecorder log;
    // Joining is by owner name, and the frame's payload carries only ownerUsername.
    rig.state->scenes().joinScene("Luis");
    QTRY_COMPARE(rig.sentFrames("scene:join").size(), 1);
    QCOMPARE(rig.sentFrames("scene:join")[0]["payload"], (Json{{"ownerUsername", "Luis"}}));
    // flush and drainUntilIdle let the reply be handled before the checks.
    rig.net.server.answerLast(answer);
    rig.net.flush();
    drainUntilIdle(&rig.net.clock);
    const SceneFlow& flow = rig.state->scenes();
    QCOMPARE(flow.outcome().shown, !outcome.isEmpty());
    QCOMPARE(flow.outcome().text, outcome);
    QCOMPARE(rig.state->currentSceneId().value_or(""), scene);
    // A direct join also reports one scene change and moves voice to the new room, logging the
    // previous scene.
    if (scene == "s-u2") {
        QCOMPARE(rig.sceneChanges, QStringList{"s-u2"});
        QVERIFY(rig.voice.calls.contains("join s-u2"));
        QVERIFY(log.all.contains("Joined voice room: s-u2, wasVoiceActive: true, currentSceneBackup: s-u1, "
                                 "voiceMuted: true"));
    }
    // On the manual clock the outcome is still shown at 1999 ms and hidden at 2000 ms.
    rig.net.clock.advance(1999ms);
    QCOMPARE(flow.outcome().shown, !outcome.isEmpty());
    rig.net.clock.advance(1ms);
    QVERIFY(!flow.outcome().shown);
}

void SceneFlowTest::joiningOneselfLeavesTheScene() {
    ChatRig rig;
    rig.start();
    // Joining one's own name sends scene:leave and no join.
    rig.state->scenes().joinScene("Ana");
    QTRY_COMPARE(rig.sentFrames("scene:leave").size(), 1);
    QVERIFY(rig.sentFrames("scene:join").isEmpty());
}

void SceneFlowTest::joinWithoutAnswerIsANetworkError() {
    ChatRig rig;
    rig.start();
    rig.state->scenes().joinScene("Luis");
    QTRY_COMPARE(rig.sentFrames("scene:join").size(), 1);
    // Passing the RPC timeout without an answer turns the join into a network error, which also
    // hides after 2 s.
    rig.net.clock.advance(NetworkController::kRpcTimeout);
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.state->scenes().outcome().text, "Error de red");
    rig.net.clock.advance(2s);
    QVERIFY(!rig.state->scenes().outcome().shown);
}

void SceneFlowTest::requestIsRefusedAfterSevenSeconds() {
    ChatRig rig;
    rig.start();
    // Here the requester's name is nested under fromUser; other tests send fromUsername, so both
    // forms are read.
    rig.push({{"event", "scene:vote_request"}, {"requestId", "join-1"}, {"fromUser", {{"username", "Luis"}}}});
    const SceneFlow& flow = rig.state->scenes();
    QVERIFY(flow.joinRequest().shown);
    QCOMPARE(flow.joinRequest().requester, "Luis");
    // Nothing goes out at 6999 ms; at 7000 ms a refusal is sent with accepted false and the
    // request id.
    rig.net.clock.advance(6999ms);
    drainUntilIdle(&rig.net.clock);
    QVERIFY(rig.sentFrames("scene:vote_response").isEmpty());
    rig.net.clock.advance(1ms);
    QTRY_COMPARE(rig.sentFrames("scene:vote_response").size(), 1);
    const Json frame = rig.sentFrames("scene:vote_response")[0];
    QCOMPARE(frame["payload"]["accepted"], Json(false));
    QCOMPARE(frame["payload"]["requestId"], Json("join-1"));
    QVERIFY(!flow.joinRequest().shown);
    // The automatic refusal shows the same text as a manual one, and hides after 1 s, not the 2 s
    // of join outcomes.
    QCOMPARE(flow.outcome().text, "Has rechazado la petición");
    rig.net.clock.advance(999ms);
    QVERIFY(flow.outcome().shown);
    rig.net.clock.advance(1ms);
    QVERIFY(!flow.outcome().shown);
    // Nothing more, however long one waits or clicks.
    rig.state->scenes().respondJoin(true);
    rig.net.clock.advance(30s);
    rig.net.flush();
    QCOMPARE(rig.sentFrames("scene:vote_response").size(), 1);
}

void SceneFlowTest::requestAnsweredOnce_data() {
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Aceptar twice") << true << "Has aceptado la petición";
    QTest::newRow("Rechazar twice") << false << "Has rechazado la petición";
}

void SceneFlowTest::requestAnsweredOnce() {
    QFETCH(bool, accepted);
    QFETCH(QString, outcome);
    ChatRig rig;
    rig.start();
    // A numeric id field is accepted and echoed back as the string "42".
    rig.push({{"event", "scene:vote_request"}, {"id", 42}, {"fromUsername", "Luis"}});
    rig.state->scenes().respondJoin(accepted);
    // The second click is ignored, and waiting 8 s passes the 7 s deadline to show that no timed
    // refusal follows an answer.
    rig.state->scenes().respondJoin(accepted);
    rig.net.clock.advance(8s);
    rig.net.flush();
    QCOMPARE(rig.sentFrames("scene:vote_response").size(), 1);
    QCOMPARE(rig.sentFrames("scene:vote_response")[0]["payload"]["accepted"], Json(accepted));
    QCOMPARE(rig.sentFrames("scene:vote_response")[0]["payload"]["requestId"], Json("42"));
    QCOMPARE(rig.state->scenes().outcome().shown, false);  // hidden after 1 s
}

void SceneFlowTest::newerRequestReplacesOlder() {
    ChatRig rig;
    rig.start();
    rig.push({{"event", "scene:vote_request"}, {"requestId", "a"}, {"fromUsername", "Luis"}});
    rig.net.clock.advance(5s);
    // The second request, arriving at 5 s, replaces the first and starts its own 7 s.
    rig.push({{"event", "scene:vote_request"}, {"requestId", "b"}, {"fromUsername", "Marta"}});
    QCOMPARE(rig.state->scenes().joinRequest().requester, "Marta");
    rig.net.clock.advance(5s);  // the first request's 7 s are over, the second's are not
    rig.net.flush();
    QVERIFY(rig.sentFrames("scene:vote_response").isEmpty());
    // At 12 s the second request's 7 s are up, and only its id is refused.
    rig.net.clock.advance(2s);
    QTRY_COMPARE(rig.sentFrames("scene:vote_response").size(), 1);
    QCOMPARE(rig.sentFrames("scene:vote_response")[0]["payload"]["requestId"], Json("b"));
}

void SceneFlowTest::requestSoundOnlyForLockedOwnScene() {
    ChatRig rig;
    rig.start();
    rig.push({{"event", "scene:vote_request"}, {"requestId", "a"}, {"fromUsername", "Luis"}});
    QCOMPARE(rig.sounds.count("join request"), 0);  // not locked
    // Once the own scene is reported locked, the next request plays the sound.
    rig.push({{"event", "scene:lock_changed"}, {"sceneId", "s-u1"}, {"locked", true}});
    rig.push({{"event", "scene:vote_request"}, {"requestId", "b"}, {"fromUsername", "Luis"}});
    QCOMPARE(rig.sounds.count("join request"), 1);
}

void SceneFlowTest::outcomeAsRequester_data() {
    QTest::addColumn<Json>("event");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("scene");
    // Rows for scene:join_response as requester: acceptance moves to the given scene and joins
    // voice, and a refusal keeps s-u1 and adds the reason in brackets only for timeout.
    QTest::newRow("accepted") << Json{{"accepted", true}, {"sceneId", "s-u2"}} << "Solicitud aceptada"
                              << "Te has unido a la escena." << "s-u2";
    QTest::newRow("timeout") << Json{{"accepted", false}, {"reason", "timeout"}} << "Solicitud rechazada"
                             << "Solicitud rechazada (timeout)" << "s-u1";
    QTest::newRow("rejected") << Json{{"accepted", false}, {"reason", "rejected"}} << "Solicitud rechazada"
                              << "Solicitud rechazada" << "s-u1";
}

void SceneFlowTest::outcomeAsRequester() {
    QFETCH(Json, event);
    QFETCH(QString, outcome);
    QFETCH(QString, line);
    QFETCH(QString, scene);
    ChatRig rig;
    rig.start();
    // The event name is added here so the rows hold only the payload.
    event["event"] = "scene:join_response";
    rig.push(event);
    QCOMPARE(rig.state->scenes().outcome().text, outcome);
    QCOMPARE(rig.state->currentSceneId().value_or(""), scene);
    // The system line lands in the scene the user ends up in.
    QCOMPARE(rig.lines(scene).last().body, line);
    QCOMPARE(rig.lines(scene).last().senderName, "Sistema");
    // The voice join and the scene-change signal follow only an acceptance.
    QCOMPARE(rig.voice.calls.contains("join s-u2"), scene == "s-u2");
    QCOMPARE(rig.sceneChanges, scene == "s-u2" ? QStringList{"s-u2"} : QStringList{});
    rig.net.clock.advance(2s);
    QVERIFY(!rig.state->scenes().outcome().shown);
}

void SceneFlowTest::leavingTheSceneDropsThePendingRequest() {
    ChatRig rig;
    rig.start();
    rig.push({{"event", "scene:vote_request"}, {"requestId", "a"}, {"fromUsername", "Luis"}});
    // Being moved to a new scene drops the pending request, so its 7 s timer sends nothing.
    rig.push({{"event", "scene:member_kicked"}, {"kickedUserId", "u1"}, {"newSceneId", "s-new"}});
    QVERIFY(!rig.state->scenes().joinRequest().shown);
    rig.net.clock.advance(8s);
    rig.net.flush();
    QVERIFY(rig.sentFrames("scene:vote_response").isEmpty());
}

void SceneFlowTest::kickClosesMembersAndSaysSo() {
    ChatRig rig;
    rig.start();
    rig.state->scenes().showMembers();
    rig.state->scenes().kickMember("u3", "Marta");
    QTRY_COMPARE(rig.sentFrames("scene:kick").size(), 1);
    QCOMPARE(rig.sentFrames("scene:kick")[0]["payload"], (Json{{"targetUserId", "u3"}}));
    // A failed kick leaves the members panel open; after a successful one it closes and a line
    // names the expelled member.
    rig.net.server.answerLast({{"ok", false}});
    rig.net.flush();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(rig.state->scenes().membersShown());  // a failed expulsion changes nothing
    rig.state->scenes().kickMember("u3", "Marta");
    QTRY_COMPARE(rig.sentFrames("scene:kick").size(), 2);
    rig.net.server.answerLast({{"ok", true}});
    rig.net.flush();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.state->scenes().membersShown());
    QCOMPARE(rig.sceneLines().last().body, "Has expulsado a Marta de la escena.");
}

void SceneFlowTest::panelsExcludeEachOther() {
    ChatRig rig;
    rig.start();
    SceneFlow& flow = rig.state->scenes();
    flow.showSceneList();
    flow.setSearch("lu");
    // Chips are compared upper-cased, so tapping 'gc' selects GC.
    flow.tapChip("gc");
    QCOMPARE(flow.filterTeam(), "GC");
    flow.tapChip("GC");  // the selected chip again clears the filter
    QCOMPARE(flow.filterTeam(), "");
    flow.tapChip("GC");
    // The members panel and the scene list exclude each other: opening one hides the other.
    flow.showMembers();
    QVERIFY(flow.membersShown());
    QVERIFY(!flow.sceneListShown());
    flow.showSceneList();
    QVERIFY(!flow.membersShown());
    // Closing the list clears both the search and the team filter.
    flow.closeSceneList();
    QCOMPARE(flow.search(), "");
    QCOMPARE(flow.filterTeam(), "");
    flow.showSceneList();
    flow.setSearch("x");
    // Choosing a scene closes the list, clears the search and sends a join by owner name.
    flow.chooseScene("Luis");
    QVERIFY(!flow.sceneListShown());
    QCOMPARE(flow.search(), "");
    QTRY_COMPARE(rig.sentFrames("scene:join").size(), 1);
}

void SceneFlowTest::ownerTest() {
    ChatRig rig;
    rig.start();
    QVERIFY(rig.state->scenes().isSceneOwner());  // no scene listed yet
    rig.push(kState);
    QVERIFY(rig.state->scenes().isSceneOwner());
    Json other = kState;
    // Giving u1's scene (index 0 in kState) to another user makes isSceneOwner false.
    other["scenes"][0]["ownerId"] = "u3";
    rig.push(other);
    QVERIFY(!rig.state->scenes().isSceneOwner());
}

QTEST_GUILESS_MAIN(SceneFlowTest)
#include "tst_scene_flow.moc"
