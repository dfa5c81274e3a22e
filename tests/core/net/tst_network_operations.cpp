// The user's operations: their frames, preconditions and answers.
#include "NetTestSupport.h"

#include <functional>

using namespace kaleidra;
using namespace kaleidra::test;

namespace {
using Operation = std::function<void(NetworkController&, QObject*)>;

// The operations by name, each as the chat page would call it.
const std::map<QString, Operation>& operations() {
    // The table is a function-local static, so it is built once on the first call. Each entry
    // fixes its arguments, which makes every frame in framesOnTheWire predictable. Scene
    // operations get the context object as their second argument and an empty callback.
    static const std::map<QString, Operation> table = {
        {"sendSceneMessage", [](NetworkController& n, QObject*) { n.sendSceneMessage("hola"); }},
        {"sendRadioMessage", [](NetworkController& n, QObject*) { n.sendRadioMessage("10-4", "dt"); }},
        {"sendEntorno", [](NetworkController& n, QObject*) { n.sendEntorno("humo", "GC", "304"); }},
        {"joinScene", [](NetworkController& n, QObject* c) { n.joinScene("Bea", c, {}); }},
        {"leaveScene", [](NetworkController& n, QObject* c) { n.leaveScene(c, {}); }},
        {"setSceneLock", [](NetworkController& n, QObject* c) { n.setSceneLock(false, c, {}); }},
        {"kickSceneMember", [](NetworkController& n, QObject* c) { n.kickSceneMember("u7", c, {}); }},
        {"respondJoinRequest", [](NetworkController& n, QObject*) { n.respondJoinRequest(true, "jr-5"); }},
        {"requestServerState", [](NetworkController& n, QObject*) { n.requestServerState(); }},
        {"requestUserList", [](NetworkController& n, QObject*) { n.requestUserList(); }},
    };
    // The returned reference points at the static, so it stays valid for the whole run.
    return table;
}
}  // namespace

class NetworkOperationsTest : public QObject {
    Q_OBJECT
    QTemporaryDir logDir_;

private slots:
    void initTestCase() { useScratchLogFile(logDir_); }

    // Envelope member order, payload order, and the one counter shared by calls,
    // pings and fire-and-forget frames (a join answer does not use it).
    void framesOnTheWire() {
        Rig rig;
        // Sign-in takes request id 1, so the ids of everything sent after it start at 2.
        rig.signIn();  // "auth" is request 1
        // Advancing the fake clock by one ping interval makes the controller send a ping, which
        // takes id 2.
        rig.clock.advance(NetworkController::kPingInterval);  // ping, request 2
        // The expected frames below follow this order. Ids 3 to 11 are handed out in the same
        // sequence, skipping the join answer.
        for (const auto& name : {"sendSceneMessage", "sendRadioMessage", "sendEntorno", "joinScene", "leaveScene",
                                 "setSceneLock", "kickSceneMember", "respondJoinRequest", "requestServerState",
                                 "requestUserList"}) {
            // at() throws std::out_of_range on a misspelled name, so a typo fails the test instead
            // of skipping an operation.
            operations().at(name)(rig.net, &rig.context);
        }
        // Twelve frames are expected: auth, ping and the ten operations. mid(1) below drops the
        // auth frame.
        rig.waitFrames(12);
        // The join answer reuses "jr-5" as its requestId and does not consume a counter value,
        // which is why scene:kick has 9 and server:get_state has 10. The last two frames carry no
        // payload member, and the radio payload puts channel before text even though text is
        // passed first.
        QCOMPARE(rig.server.lastFrames().mid(1),
                 (QStringList{
                     R"({"event":"ping","requestId":"2","payload":{}})",
                     R"({"event":"message:send","requestId":"3","payload":{"scope":"scene","text":"hola","meta":{}}})",
                     R"({"event":"radio:send","requestId":"4","payload":{"channel":"dt","text":"10-4"}})",
                     R"({"event":"message:send","requestId":"5","payload":{"scope":"entorno","text":"humo","meta":{"targetTeam":"GC","postal":"304"}}})",
                     R"({"event":"scene:join","requestId":"6","payload":{"ownerUsername":"Bea"}})",
                     R"({"event":"scene:leave","requestId":"7","payload":{}})",
                     R"({"event":"scene:set_lock","requestId":"8","payload":{"lock":false}})",
                     R"({"event":"scene:kick","requestId":"9","payload":{"targetUserId":"u7"}})",
                     R"({"event":"scene:vote_response","requestId":"jr-5","payload":{"requestId":"jr-5","accepted":true}})",
                     R"({"event":"server:get_state","requestId":"10"})",
                     R"({"event":"user:list","requestId":"11"})",
                 }));
    }

    // What goes out on an open socket before sign-in, and without any socket.
    // The request id of a following user-list frame shows whether the counter moved.
    void preconditions_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("sentEvent");  // empty: nothing sent
        // The requestId expected on the closing user:list frame: 1 means nothing before it
        // consumed an id, 2 means one id was taken.
        QTest::addColumn<int>("nextId");

        // On an open socket before sign-in, the scene line, entorno and server-state calls send
        // nothing and leave the counter at 1. The radio line, user list and join go out and take
        // id 1. The join answer goes out under its own id.
        QTest::newRow("scene line, not signed in") << "sendSceneMessage" << true << "" << 1;
        QTest::newRow("radio line, not signed in") << "sendRadioMessage" << true << "radio:send" << 2;
        QTest::newRow("entorno, not signed in") << "sendEntorno" << true << "" << 1;
        QTest::newRow("server state, not signed in") << "requestServerState" << true << "" << 1;
        QTest::newRow("user list, not signed in") << "requestUserList" << true << "user:list" << 2;
        QTest::newRow("join answer, not signed in") << "respondJoinRequest" << true << "scene:vote_response" << 1;
        QTest::newRow("join, not signed in") << "joinScene" << true << "scene:join" << 2;
        // Without a socket nothing is sent, yet the radio line and user list still consume id 1,
        // so the probe gets 2. The join and join answer consume nothing.
        QTest::newRow("radio line, no socket") << "sendRadioMessage" << false << "" << 2;
        QTest::newRow("join answer, no socket") << "respondJoinRequest" << false << "" << 1;
        QTest::newRow("user list, no socket") << "requestUserList" << false << "" << 2;
        QTest::newRow("join, no socket") << "joinScene" << false << "" << 1;
    }
    void preconditions() {
        QFETCH(QString, operation);
        QFETCH(bool, connected);
        QFETCH(QString, sentEvent);
        QFETCH(int, nextId);
        Rig rig;
        // The unconnected case runs the operation with no socket and only opens it afterwards, so
        // the probe below can still reach the server.
        if (connected) rig.open();
        operations().at(operation)(rig.net, &rig.context);
        if (!connected) rig.open();
        // This probe frame is always sent and shows where the counter stands.
        rig.net.requestUserList();
        // Frames on one socket arrive in order: once user:list is in, anything sent before it is too.
        rig.waitFrames(sentEvent.isEmpty() ? 1 : 2);
        QStringList events;
        for (const QString& frame : rig.server.lastFrames()) events << json::readString(*json::parse(frame), {"event"});
        QCOMPARE(events, (sentEvent.isEmpty() ? QStringList{"user:list"} : QStringList{sentEvent, "user:list"}));
        // lastFrame is the probe. Its requestId is a string, hence the to_string.
        QCOMPARE(rig.server.lastFrame().value("requestId", ""), std::to_string(nextId));
    }

    void entornoTellsWhetherItWasSent() {
        Rig rig;
        rig.open();
        // An open socket alone is not enough: sendEntorno reports false until the user has signed
        // in.
        QVERIFY(!rig.net.sendEntorno("humo", "GC", "304"));
        rig.signIn();
        QVERIFY(rig.net.sendEntorno("humo", "GC", "304"));
    }

    void leaveSceneTakesTheNewSceneBeforeAnswering_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("sceneId");
        QTest::newRow("new scene") << R"({"ok":true,"sceneId":"s-solo"})" << "s-solo";
        // Without a sceneId, and on a refusal, the scene stays "s-u1", the one the signed-in rig
        // already has.
        QTest::newRow("no scene") << R"({"ok":true})" << "s-u1";
        QTest::newRow("refused") << R"({"ok":false,"error":"not_in_scene"})" << "s-u1";
    }
    void leaveSceneTakesTheNewSceneBeforeAnswering() {
        QFETCH(QString, answer);
        QFETCH(QString, sceneId);
        Rig rig;
        rig.signIn();
        std::optional<RpcResult> result;
        QString sceneAtAnswer;
        // The scene is read inside the callback, so a match proves the new scene was adopted
        // before the answer was handed on.
        rig.net.leaveScene(&rig.context, [&](const RpcResult& r) {
            result = r;
            sceneAtAnswer = rig.net.sceneId().value_or("<none>");
        });
        // Two frames are expected: auth and scene:leave. answerLast then replies to the leave
        // request.
        rig.waitFrames(2);
        rig.server.answerLast(*json::parse(answer));
        // QTRY_VERIFY runs the event loop until the callback has fired or its timeout (five
        // seconds by default) runs out.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(sceneAtAnswer, sceneId);
        QCOMPARE(result->answer.value("ok", false), json::parse(answer)->value("ok", false));
    }

    // A join leaves the scene to the caller: the answer comes back whole.
    void joinSceneReturnsTheWholeAnswer() {
        Rig rig;
        rig.signIn();
        std::optional<RpcResult> result;
        rig.net.joinScene("Bea", &rig.context, [&](const RpcResult& r) { result = r; });
        rig.waitFrames(2);
        rig.server.answerLast({{"ok", true}, {"pendingRequest", true}, {"sceneId", "s-bea"}, {"extra", 1}});
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->ok());
        QCOMPARE(result->answer.value("pendingRequest", false), true);
        QCOMPARE(result->answer.value("extra", 0), 1);
        // The answer keeps its requestId, "2", because auth took 1.
        QCOMPARE(result->answer.value("requestId", ""), "2");
        // Unlike leaveScene, joinScene does not adopt the sceneId from the answer, so the scene
        // stays "s-u1".
        QCOMPARE(rig.net.sceneId(), std::optional<QString>("s-u1"));
    }
};

QTEST_GUILESS_MAIN(NetworkOperationsTest)
#include "tst_network_operations.moc"
