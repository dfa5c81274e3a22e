// The "auth" handshake, the session state it leaves, and re-authentication.
#include "NetTestSupport.h"

#include <QFile>

using namespace kaleidra;
using namespace kaleidra::test;

namespace {
// Stands for an empty optional, so every expected value in the data rows can be a plain string.
const QString kNone = QStringLiteral("<none>");
QString shown(const std::optional<QString>& value) { return value ? *value : kNone; }

// Runs authenticate() to its end, answering the "auth" frame with `answer`.
bool authenticateWith(Rig& rig, const json::Json& answer) {
    // Waits for exactly one new frame on the latest connection, the "auth" call, and then answers
    // it by its requestId.
    std::optional<bool> result;
    rig.net.authenticate("srv-1", "GC", "tok-123", &rig.context, [&](bool ok) { result = ok; });
    rig.waitFrames(static_cast<int>(rig.server.lastFrames().size()) + 1);
    rig.server.answerLast(answer);
    // QTRY_VERIFY leaves its function with a bare return on failure, which cannot compile inside a
    // function that returns bool. The lambda gives it a void function to leave, and
    // value_or(false) then covers the failed wait.
    [&] { QTRY_VERIFY(result.has_value()); }();
    return result.value_or(false);
}
}  // namespace

class NetworkAuthTest : public QObject {
    Q_OBJECT
    QTemporaryDir logDir_;

private slots:
    // Every test in this class logs to one scratch file for the whole run.
    void initTestCase() { useScratchLogFile(logDir_); }

    void outcomes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("blockType");
        QTest::addColumn<QString>("blockMessage");
        QTest::addColumn<QString>("blockDiscord");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("sceneId");
        QTest::addColumn<QString>("logged");

        // Two entries in turnServers give the logged count of 2.
        QTest::newRow("accepted")
            << R"({"ok":true,"user":{"id":"u1","username":"Ana","sceneId":"s-u1"},"turnServers":[{},{}]})" << true
            << kNone << kNone << kNone << kNone << "u1" << "s-u1" << "Received 2 TURN servers";
        // A numeric id and sceneId are stored as their decimal text.
        QTest::newRow("accepted, ids as numbers") << R"({"ok":true,"user":{"id":17,"sceneId":4}})" << true << kNone
                                                  << kNone << kNone << kNone << "17" << "4" << "";
        QTest::newRow("accepted without user")
            << R"({"ok":true})" << true << kNone << kNone << kNone << kNone << kNone << kNone << "";
        // Only a JSON true counts as acceptance. The string "true" is refused with "auth_failed",
        // and the log shows null for the absent error and message.
        QTest::newRow("ok as text is a refusal")
            << R"({"ok":"true","user":{"id":"u1"}})" << false << "auth_failed" << kNone << kNone << kNone << kNone
            << kNone << "Auth failed - error: null, message: null";
        QTest::newRow("banned everywhere")
            << R"({"ok":false,"error":"banned_global","message":"Baneado","discordCode":"abc"})" << false
            << "banned_global" << "banned_global" << "Baneado" << "abc" << kNone << kNone
            << "Access blocked! Type: banned_global, Message: Baneado";
        // banned_server fills the same block fields as banned_global, but it logs the generic
        // "Auth failed" line instead of "Access blocked!".
        QTest::newRow("banned here, no code")
            << R"({"ok":false,"error":"banned_server","message":"Fuera"})" << false << "banned_server"
            << "banned_server" << "Fuera" << kNone << kNone << kNone << "Auth failed - error: banned_server, message: Fuera";
        QTest::newRow("not in game") << R"({"ok":false,"error":"not_in_game"})" << false << "not_in_game"
                                     << "not_in_game" << kNone << kNone << kNone << kNone
                                     << "Access blocked! Type: not_in_game, Message: null";
        // An error code outside the blocking ones only fills lastError; the empty logged column
        // skips the log check.
        QTest::newRow("other code") << R"({"ok":false,"error":"server_full","message":"Lleno"})" << false
                                    << "server_full" << kNone << kNone << kNone << kNone << kNone << "";
    }
    void outcomes() {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(QString, lastError);
        QFETCH(QString, blockType);
        QFETCH(QString, blockMessage);
        QFETCH(QString, blockDiscord);
        QFETCH(QString, userId);
        QFETCH(QString, sceneId);
        QFETCH(QString, logged);

        Rig rig;
        rig.open();
        LogRecorder log;
        int changes = 0;
        QObject::connect(&rig.net, &NetworkController::changed, &rig.context, [&] { ++changes; });
        const bool result = authenticateWith(rig, *json::parse(answer));

        // Frame 1 on the fresh socket: requestId starts at "1", and the payload holds token,
        // serverId and team in that order.
        QCOMPARE(rig.server.lastFrames().first(),
                 R"({"event":"auth","requestId":"1","payload":{"token":"tok-123","serverId":"srv-1","team":"GC"}})");
        QCOMPARE(result, accepted);
        QCOMPARE(rig.net.isAuthenticated(), accepted);
        QCOMPARE(shown(rig.net.lastError()), lastError);
        QCOMPARE(shown(rig.net.accessBlockType()), blockType);
        QCOMPARE(shown(rig.net.accessBlockMessage()), blockMessage);
        QCOMPARE(shown(rig.net.accessBlockDiscordCode()), blockDiscord);
        QCOMPARE(shown(rig.net.userId()), userId);
        QCOMPARE(shown(rig.net.sceneId()), sceneId);
        // At least one changed signal fires, whatever the outcome.
        QVERIFY(changes >= 1);
        if (!logged.isEmpty()) QVERIFY2(log.has(logged), qPrintable(log.lines().join('\n')));
        // The ping keeps the session alive only after an acceptance.
        QCOMPARE(log.has("Ping timer started (interval: 30s)"), accepted);
    }

    // Only a refusal for another reason clears an earlier access block; success and
    // a time-out leave it.
    void accessBlockSurvivesSuccessAndTimeout() {
        Rig rig;
        rig.open();
        QVERIFY(!authenticateWith(rig, {{"ok", false}, {"error", "banned_server"}, {"discordCode", "d1"}}));
        QVERIFY(authenticateWith(rig, {{"ok", true}}));
        QCOMPARE(rig.net.accessBlockType(), std::optional<QString>("banned_server"));

        std::optional<bool> result;
        rig.net.authenticate("srv-1", "GC", "tok-123", &rig.context, [&](bool ok) { result = ok; });
        // The three calls share one connection, so the unanswered third call is frame 3.
        rig.waitFrames(3);
        // Advancing exactly kRpcTimeout ends the call with "rpc_timeout" and drops the signed-in
        // state, yet the Discord code from the first refusal stays.
        rig.clock.advance(NetworkController::kRpcTimeout);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!*result);
        QCOMPARE(rig.net.lastError(), std::optional<QString>("rpc_timeout"));
        QVERIFY(!rig.net.isAuthenticated());
        QCOMPARE(rig.net.accessBlockDiscordCode(), std::optional<QString>("d1"));

        // maintenance is a different reason, so both block fields go back to empty.
        QVERIFY(!authenticateWith(rig, {{"ok", false}, {"error", "maintenance"}}));
        QCOMPARE(rig.net.accessBlockType(), std::nullopt);
        QCOMPARE(rig.net.accessBlockDiscordCode(), std::nullopt);
    }

    void beforeConnectNothingIsSentOrStored() {
        Rig rig;
        std::optional<bool> result;
        rig.net.authenticate("srv-1", "GC", "tok-123", &rig.context, [&](bool ok) { result = ok; });
        QVERIFY(!result.has_value());  // answered later, from the event loop
        QTRY_VERIFY(result.has_value());
        QVERIFY(!*result);
        // Nothing of the call is kept: the token stays empty, no timer is armed, and the server
        // saw no connection.
        QCOMPARE(rig.net.lastError(), std::optional<QString>("not_connected"));
        QCOMPARE(rig.net.token(), std::nullopt);
        QCOMPARE(rig.clock.pendingCount(), 0);
        QVERIFY(rig.server.clients.isEmpty());
    }

    // Two calls in flight: the credentials are the latest ones at once, and each
    // call ends with its own answer.
    void overlappingCallsEndIndependently() {
        Rig rig;
        rig.open();
        std::optional<bool> first, second;
        rig.net.authenticate("srv-1", "GC", "tok-a", &rig.context, [&](bool ok) { first = ok; });
        rig.net.authenticate("srv-2", "PL", "tok-b", &rig.context, [&](bool ok) { second = ok; });
        // team() already reports the second call's "PL" before either answer arrives.
        QCOMPARE(rig.net.team(), std::optional<QString>("PL"));
        rig.waitFrames(2);
        // Answering request 2 first ends only the second call; request 1 keeps waiting for its own
        // answer.
        rig.server.send(R"({"event":"rpc:result","requestId":"2","ok":true})");
        QTRY_VERIFY(second.has_value());
        QVERIFY(!first.has_value());
        rig.server.send(R"({"event":"rpc:result","requestId":"1","ok":false,"error":"not_in_game"})");
        QTRY_VERIFY(first.has_value());
        QVERIFY(*second);
        QVERIFY(!*first);
    }

    void isSceneLocked_data() {
        QTest::addColumn<QString>("scenes");
        QTest::addColumn<bool>("hasScene");
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << R"([{"id":"x"},{"id":"s-u1","locked":true}])" << true << true;
        QTest::newRow("open") << R"([{"id":"s-u1","locked":false}])" << true << false;
        // Only a JSON true on the matching scene counts, so 1 and "true" read as unlocked.
        QTest::newRow("locked as 1") << R"([{"id":"s-u1","locked":1}])" << true << false;
        QTest::newRow("locked as text") << R"([{"id":"s-u1","locked":"true"}])" << true << false;
        QTest::newRow("scene not listed") << R"([{"id":"other","locked":true}])" << true << false;
        // Without a sceneId from sign-in no scene matches, not even one with id s-u1.
        QTest::newRow("no scene id") << R"([{"id":"s-u1","locked":true}])" << false << false;
    }
    void isSceneLocked() {
        QFETCH(QString, scenes);
        QFETCH(bool, hasScene);
        QFETCH(bool, locked);
        Rig rig;
        rig.signIn(hasScene ? json::Json{{"id", "u1"}, {"sceneId", "s-u1"}} : json::Json{{"id", "u1"}});
        // Feeds the frame straight to the controller, skipping the socket. The check right after
        // it relies on the frame being handled inside this call.
        rig.net._onMessage(R"({"event":"server:state","scenes":)" + scenes + "}");
        QCOMPARE(rig.net.isSceneLocked(), locked);
    }

    // After a signed-in link drops, the next socket signs in again with the stored
    // credentials; the token travels only inside the "auth" frame and never reaches
    // a log line or the log file.
    void reconnectSignsInAgainWithoutLoggingTheToken() {
        const QString token = QStringLiteral("tK9-secret-Zq7");
        // A log file of its own, so the test can read back exactly what this run wrote.
        QTemporaryDir dir;
        Logger::setLogFilePath(dir.filePath("logs.txt"));
        // Created outside the Rig's block so that it keeps recording through the controller's
        // teardown.
        LogRecorder log;
        {
            Rig rig;
            rig.open();
            std::optional<bool> result;
            rig.net.authenticate("srv-1", "DT", token, &rig.context, [&](bool ok) { result = ok; });
            rig.waitFrames(1);
            rig.server.answerLast({{"ok", true}, {"user", {{"id", "u1"}, {"sceneId", "s1"}}}});
            QTRY_VERIFY(result.value_or(false));
            QCOMPARE(rig.net.token(), std::optional<QString>(token));

            // The server closes the signed-in socket, and the controller schedules attempt 1 after
            // 3 s.
            rig.server.last()->close();
            QTRY_VERIFY(log.lines().contains("Scheduling reconnection attempt 1 in 3s"));
            // Advancing the manual clock by kReconnectDelay fires that attempt, and a second
            // client appears.
            rig.clock.advance(NetworkController::kReconnectDelay);
            QTRY_COMPARE(rig.server.clients.size(), 2);
            rig.waitFrames(1);
            // requestId keeps counting across sockets (2 here), and the stored token, server and
            // team are sent unchanged.
            QCOMPARE(rig.server.lastFrames().first(),
                     QString("{\"event\":\"auth\",\"requestId\":\"2\",\"payload\":"
                             "{\"token\":\"%1\",\"serverId\":\"srv-1\",\"team\":\"DT\"}}")
                         .arg(token));
            rig.server.answerLast({{"ok", false}, {"error", "banned_global"}, {"message", "Adios"}});
            QTRY_VERIFY(log.lines().contains("Re-authentication failed: banned_global"));
            QCOMPARE(rig.net.accessBlockType(), std::optional<QString>("banned_global"));
            QVERIFY(log.lines().contains("Re-authenticating after reconnection..."));
            rig.net.disconnect();
        }
        Logger::flush();  // the file is written on the logger's own thread
        QFile file(dir.filePath("logs.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // Finding a known line first proves the file was written, so the absence checks below mean
        // something.
        QVERIFY(written.contains("Re-authentication failed"));
        // Restores the scratch path the other tests of this class use.
        useScratchLogFile(logDir_);
        // Checks the whole token and six-character slices from its start, middle and end, so even
        // a partly printed token fails the test. Both the file and every captured line are
        // searched.
        for (const QString& part : {token, token.left(6), token.mid(4, 6), token.right(6)}) {
            QVERIFY2(!written.contains(part), qPrintable(part));
            for (const QString& line : log.all) QVERIFY2(!line.contains(part), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(NetworkAuthTest)
#include "tst_network_auth.moc"
