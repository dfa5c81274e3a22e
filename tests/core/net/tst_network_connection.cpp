// The socket's life, the request/response layer, keep-alive and reconnection.
#include "NetTestSupport.h"

using namespace kaleidra;
using namespace kaleidra::test;

// Each test builds a fresh Rig; initTestCase points logging at a scratch file for the run.
class NetworkConnectionTest : public QObject {
    Q_OBJECT
    QTemporaryDir logDir_;

private slots:
    void initTestCase() { useScratchLogFile(logDir_); }

    void webSocketUrl_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("socket");
        // https maps to wss and http to ws. Host, port and any path are kept, and "/ws" is
        // appended.
        QTest::newRow("https") << "https://chat.example.es" << "wss://chat.example.es/ws";
        QTest::newRow("http with port") << "http://127.0.0.1:8787" << "ws://127.0.0.1:8787/ws";
        QTest::newRow("path kept") << "https://example.es/api" << "wss://example.es/api/ws";
    }
    void webSocketUrl() {
        QFETCH(QString, backend);
        QFETCH(QString, socket);
        QCOMPARE(NetworkController::webSocketUrl(backend), socket);
    }

    // The frame is sent, and the call is answered when the "rpc:result" names it.
    void rpcResultMatchesRequestId_data() {
        QTest::addColumn<QString>("requestId");  // JSON text of the answer's "requestId"
        QTest::addColumn<bool>("answers");
        // The id matches as a JSON integer or as decimal text. Other text, another id, no id or a
        // fraction leave the call waiting.
        QTest::newRow("integer") << "3" << true;
        QTest::newRow("decimal text") << "\"3\"" << true;
        QTest::newRow("not a number") << "\"abc\"" << false;
        QTest::newRow("other call") << "4" << false;
        QTest::newRow("absent") << "" << false;
        QTest::newRow("fraction") << "3.5" << false;
    }
    void rpcResultMatchesRequestId() {
        QFETCH(QString, requestId);
        QFETCH(bool, answers);
        Rig rig;
        rig.open();
        rig.net.sendRadioMessage("uno", "dt");  // ids 1 and 2 go to other frames
        rig.net.requestUserList();
        QList<RpcResult> results;
        rig.net.joinScene("Bea", &rig.context, [&](const RpcResult& r) { results << r; });
        rig.waitFrames(3);
        // The third frame carries requestId "3" and the owner name as its payload.
        QCOMPARE(rig.server.lastFrames()[2], R"({"event":"scene:join","requestId":"3","payload":{"ownerUsername":"Bea"}})");

        QString answer = R"({"event":"rpc:result","ok":true,"sceneId":"s-bea")";
        if (!requestId.isEmpty()) answer += ",\"requestId\":" + requestId;
        rig.server.send(answer + "}");
        // The marker goes out after the answer, so once the marker arrives the answer has been
        // handled too.
        rig.flush();

        if (answers) {
            QCOMPARE(results.size(), 1);
            QVERIFY(!results[0].failed());
            QCOMPARE(results[0].answer.value("sceneId", ""), "s-bea");
            QCOMPARE(results[0].answer.value("event", ""), "rpc:result");  // the whole object
        } else {
            QVERIFY(results.isEmpty());
            // An unmatched answer is ignored, and the call can only end by timing out.
            rig.clock.advance(NetworkController::kRpcTimeout);
            QTRY_COMPARE(results.size(), 1);
            QCOMPARE(results[0].failure, "rpc_timeout");
        }
    }

    void duplicateAndLateAnswersAreDropped() {
        Rig rig;
        rig.open();
        QList<RpcResult> first, second;
        rig.net.setSceneLock(true, &rig.context, [&](const RpcResult& r) { first << r; });
        rig.waitFrames(1);
        // Integer 1 and text "1" name the same request, so only the first answer (n = 1) reaches
        // the callback.
        rig.server.send(R"({"event":"rpc:result","requestId":1,"ok":true,"n":1})");
        rig.server.send(R"({"event":"rpc:result","requestId":"1","ok":true,"n":2})");
        QTRY_COMPARE(first.size(), 1);

        rig.net.kickSceneMember("u7", &rig.context, [&](const RpcResult& r) { second << r; });
        rig.waitFrames(2);
        // One millisecond short of kRpcTimeout nothing fires; the last millisecond ends the call
        // with "rpc_timeout".
        rig.clock.advance(NetworkController::kRpcTimeout - 1ms);
        QCoreApplication::processEvents();
        QVERIFY(second.isEmpty());
        rig.clock.advance(1ms);
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(second[0].failure, "rpc_timeout");

        // An answer for request 2, which has already timed out, is dropped without a second
        // callback and without closing the link.
        rig.server.send(R"({"event":"rpc:result","requestId":2,"ok":true})");
        rig.flush();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].answer.value("n", 0), 1);
        QCOMPARE(second.size(), 1);
        QVERIFY(rig.net.isConnected());
    }

    void callWithoutSocketAnswersAtOnceAndSendsNothing() {
        Rig rig;
        LogRecorder log;
        QList<RpcResult> results;
        // Nothing is sent and no timer is armed; the result arrives on a later event-loop turn.
        rig.net.leaveScene(&rig.context, [&](const RpcResult& r) { results << r; });
        QVERIFY(results.isEmpty());  // never inside the call
        QCOMPARE(rig.clock.pendingCount(), 0);
        QTRY_COMPARE(results.size(), 1);
        // The refusal comes back as an answer object rather than a failure, so failed() is false.
        QCOMPARE(json::dump(results[0].answer), R"({"error":"socket_not_connected","ok":false})");
        QVERIFY(!results[0].failed());
        QVERIFY(log.has("RPC called while disconnected: scene:leave"));
        // Twice the timeout later there is still one result, because no timer was armed for this
        // call.
        rig.clock.advance(NetworkController::kRpcTimeout * 2);
        QCoreApplication::processEvents();
        QCOMPARE(results.size(), 1);
        QVERIFY(rig.server.clients.isEmpty());
    }

    void disconnectDuringCallEndsByTimeout() {
        Rig rig;
        rig.open();
        QList<RpcResult> results;
        rig.net.joinScene("Bea", &rig.context, [&](const RpcResult& r) { results << r; });
        rig.waitFrames(1);
        // Disconnecting does not end the pending call; it still runs until kRpcTimeout.
        rig.net.disconnect();
        QVERIFY(!rig.net.isConnected());
        rig.clock.advance(NetworkController::kRpcTimeout - 1ms);
        QCoreApplication::processEvents();
        QVERIFY(results.isEmpty());
        rig.clock.advance(1ms);
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results[0].failure, "rpc_timeout");
    }

    void callbackOfAGoneContextNeverRuns() {
        Rig rig;
        rig.open();
        bool ran = false;
        auto* owner = new QObject;
        rig.net.joinScene("Bea", owner, [&](const RpcResult&) { ran = true; });
        rig.waitFrames(1);
        rig.server.answerLast({{"ok", true}});
        // The owner is deleted after the answer was sent but before it is handled, and the timeout
        // then passes as well. Neither path runs the callback.
        delete owner;
        rig.flush();
        rig.clock.advance(NetworkController::kRpcTimeout);
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // Unreachable server: each channel reports an error and then its close, so
    // every attempt is logged as number 3, 3 seconds after the close, without end.
    void unreachableServerRetriesEveryThreeSeconds() {
        Rig rig;
        // Connection attempts are refused from the start.
        rig.server.stopListening();
        LogRecorder log;
        const QString url = NetworkController::webSocketUrl(rig.server.backendUrl());
        rig.net.connect();
        QVERIFY(rig.net.isConnected());  // before the handshake has run
        QTRY_VERIFY(log.has("WebSocket closed"));
        QVERIFY(!rig.net.isConnected());
        QVERIFY(rig.net.lastError().has_value());
        const QStringList firstRound = log.lines();
        QCOMPARE(firstRound.first(), "Connecting to: " + url + " (attempt 1)");
        // The first failure logs two scheduling lines, attempts 1 and 2, and the error line comes
        // before the close line.
        QCOMPARE(firstRound.filter("Scheduling").join('|'),
                 "Scheduling reconnection attempt 1 in 3s|Scheduling reconnection attempt 2 in 3s");
        QVERIFY(firstRound.indexOf(QRegularExpression("^WebSocket error: .*")) < firstRound.indexOf("WebSocket closed"));

        for (int round = 0; round < 3; ++round) {
            log.all.clear();
            // One millisecond short of the delay no retry has started; the last millisecond starts
            // it.
            rig.clock.advance(NetworkController::kReconnectDelay - 1ms);
            QVERIFY(!log.has("Attempting reconnection..."));
            rig.clock.advance(1ms);
            QCOMPARE(log.lines().mid(0, 2),
                     (QStringList{"Attempting reconnection...", "Connecting to: " + url + " (attempt 3)"}));
            QTRY_VERIFY(log.has("WebSocket closed"));
        }
    }

    void closeBeforeSignInDoesNotReconnect() {
        Rig rig;
        rig.open();
        LogRecorder log;
        // The socket closes before any sign-in, so no retry is scheduled and no timer stays
        // pending, yet shouldReconnect() still reports true.
        rig.server.last()->close();
        QTRY_VERIFY(log.has("WebSocket closed"));
        QVERIFY(!rig.net.isConnected());
        QCOMPARE(log.lines().filter("Scheduling").size(), 0);
        QCOMPARE(rig.clock.pendingCount(), 0);
        QVERIFY(rig.net.shouldReconnect());
    }

    // A team switch: the old socket goes quietly, credentials stay for the next sign-in.
    void disconnectThenConnectReplacesTheSocket() {
        Rig rig;
        rig.signIn();
        LogRecorder log;
        // disconnect() drops the signed-in state but keeps the token and sceneId.
        rig.net.disconnect();
        QVERIFY(!rig.net.isAuthenticated());
        rig.net.connect();
        QTRY_COMPARE(rig.server.clients.size(), 2);
        QTRY_COMPARE(rig.server.clients.first()->state(), QAbstractSocket::UnconnectedState);
        // Once the old socket shows as unconnected and the flush marker has come through, a close
        // report would already have been logged; none was.
        rig.flush();
        QVERIFY(!log.has("WebSocket closed"));
        // The attempt count starts again at 1 for the new socket.
        QCOMPARE(log.lines().filter("Connecting to:").size(), 1);
        QVERIFY(log.lines().filter("Connecting to:").first().endsWith("(attempt 1)"));
        QVERIFY(!log.has("Re-authenticating after reconnection..."));
        QCOMPARE(rig.clock.pendingCount(), 0);  // no reconnection, no ping
        QCOMPARE(rig.net.token(), std::optional<QString>("tok-123"));
        QCOMPARE(rig.net.sceneId(), std::optional<QString>("s-u1"));
    }

    // A socket that cannot even be created counts towards the limit of 10.
    void unusableAddressGivesUpAfterTenAttempts() {
        ManualScheduler clock;
        // No WebSocket can be made for an ftp address, so each attempt fails at once.
        NetworkController net(clock, "ftp://example.es");
        LogRecorder log;
        net.connect();
        QCOMPARE(log.lines().first(), "Connecting to: ftp://example.es/ws (attempt 1)");
        QCOMPARE(log.lines()[1], "Connection error: Unsupported URL scheme 'ftp'");
        QCOMPARE(net.lastError(), std::optional<QString>("Unsupported URL scheme 'ftp'"));
        // Twelve delays cover the whole run: the first attempt plus 10 retries gives 11
        // "Connecting" lines. After that the limit is logged once, no timer remains, and the
        // attempt counter is back at 0.
        for (int i = 0; i < 12; ++i) clock.advance(NetworkController::kReconnectDelay);
        const QStringList attempts = log.lines().filter("Connecting to:");
        QCOMPARE(attempts.size(), 11);
        QVERIFY(attempts.last().endsWith("(attempt 11)"));
        QCOMPARE(log.count("Max reconnection attempts reached"), 1);
        QCOMPARE(clock.pendingCount(), 0);
        QCOMPARE(net.reconnectAttempts(), 0);

        log.all.clear();
        // A fresh connect() starts again at attempt 1, and disconnect() then leaves no retry timer
        // pending.
        net.connect();
        QCOMPARE(log.lines().first(), "Connecting to: ftp://example.es/ws (attempt 1)");
        net.disconnect();
        QCOMPARE(clock.pendingCount(), 0);
    }

    // Frames written while the opening handshake runs reach the server, in order.
    void framesWrittenWhileOpeningAreHeld() {
        Rig rig;
        // Every call below is made before the server has the connection.
        rig.net.connect();
        rig.net.sendRadioMessage("primero", "policia");
        // An empty callback is accepted, and the frame still goes out.
        rig.net.joinScene("Bea", &rig.context, {});
        rig.net.requestUserList();
        QTRY_COMPARE(rig.server.clients.size(), 1);
        rig.waitFrames(3);
        // Request ids 1, 2 and 3 follow the order of the calls.
        QCOMPARE(rig.server.lastFrames(),
                 (QStringList{R"({"event":"radio:send","requestId":"1","payload":{"channel":"policia","text":"primero"}})",
                              R"({"event":"scene:join","requestId":"2","payload":{"ownerUsername":"Bea"}})",
                              R"({"event":"user:list","requestId":"3"})"}));
    }

    // The ping timer ticks on while the link is down and sends only once it is
    // open and signed in again.
    void pingOnlyWhileOpenAndSignedIn() {
        Rig rig;
        rig.signIn();
        QVERIFY(rig.net.isAuthenticated());
        // Request 1 was the auth, so the first ping is request 2, with an empty payload.
        rig.clock.advance(NetworkController::kPingInterval);
        rig.waitFrames(2);
        QCOMPARE(rig.server.lastFrames()[1], R"({"event":"ping","requestId":"2","payload":{}})");

        LogRecorder log;
        // The next ping tick is 1 s away when the server closes the socket.
        rig.clock.advance(NetworkController::kPingInterval - 1s);
        rig.server.last()->close();
        QTRY_VERIFY(log.has("WebSocket closed"));
        QVERIFY(log.has("Scheduling reconnection attempt 1 in 3s"));
        rig.clock.advance(1s);  // a tick while the link is down: nothing
        QCOMPARE(log.count("Ping sent"), 0);
        rig.clock.advance(NetworkController::kReconnectDelay - 1s);  // reconnects and sends the stored "auth"
        QTRY_COMPARE(rig.server.clients.size(), 2);
        rig.waitFrames(1);
        // The stored auth goes out as request 3.
        QCOMPARE(rig.server.lastFrame().value("event", ""), "auth");

        rig.server.answerLast({{"ok", true}});
        QTRY_VERIFY(log.has("Re-authentication successful"));
        rig.clock.advance(NetworkController::kPingInterval);
        rig.waitFrames(2);
        // After re-authentication the tick sends request 4, the second frame on the new socket.
        QCOMPARE(rig.server.lastFrames()[1], R"({"event":"ping","requestId":"4","payload":{}})");
        QCOMPARE(log.count("Ping sent"), 1);

        rig.net.disconnect();  // stops the timer
        QCOMPARE(rig.clock.pendingCount(), 0);
    }

    // Nothing a server sends can crash the program or close the link.
    void badFramesAreDroppedAndTheLinkStaysUp_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("logged");  // the line after the frame, or empty for none
        // Text that is not JSON is logged once as invalid.
        QTest::newRow("not JSON") << "{\"event\":" << "Error parsing message: not valid JSON";
        QTest::newRow("empty") << "" << "Error parsing message: not valid JSON";
        // Valid JSON that is not an object is dropped without a log line.
        QTest::newRow("array") << "[1,2]" << "";
        QTest::newRow("number") << "42" << "";
        // 100000 unclosed brackets stop at the 64-level nesting limit instead of being parsed in
        // full.
        QTest::newRow("deep nesting") << "{\"event\":\"message:received\",\"x\":" + QString(100000, '[')
                                      << "Error parsing message: nesting deeper than 64 levels";
        // Brackets inside strings do not nest; an escaped quote does not end a string,
        // a quote after an escaped backslash does.
        QTest::newRow("brackets in a text") << "{\"event\":\"message:received\",\"text\":\"" + QString(100, '[') + "\"}"
                                            << "Received event: message:received";
        QTest::newRow("escaped quote") << "{\"event\":\"message:received\",\"text\":\"dijo \\\"" + QString(100, '[') + "\\\"\"}"
                                       << "Received event: message:received";
        // The text ends in an escaped backslash, so the quote after it closes the string and the
        // brackets that follow count as nesting.
        QTest::newRow("escaped backslash") << "{\"event\":\"message:received\",\"text\":\"c:\\\\\",\"x\":" + QString(100, '[')
                                           << "Error parsing message: nesting deeper than 64 levels";
        // A non-string event name is logged as its JSON text, and a missing one as null.
        QTest::newRow("object as name") << R"({"event":{"a":[1]}})" << R"(Received event: {"a":[1]})";
        QTest::newRow("no name") << R"({"text":"hola"})" << "Received event: null";
        QTest::newRow("wrong types") << R"({"event":"message:received","text":{"a":1},"fromUsername":[1],"sceneId":7})"
                                     << "Received event: message:received";
        // 4 << 20 is 4,194,304 characters of text, which is still received.
        QTest::newRow("huge text") << "{\"event\":\"message:received\",\"text\":\"" + QString(4 << 20, 'x') + "\"}"
                                   << "Received event: message:received";
        // A lone high-surrogate escape is rejected as invalid JSON.
        QTest::newRow("lone surrogate escape") << R"({"event":"kicked","reason":"\ud800"})" << "Error parsing message: not valid JSON";
    }
    void badFramesAreDroppedAndTheLinkStaysUp() {
        QFETCH(QString, frame);
        QFETCH(QString, logged);
        Rig rig;
        rig.open();
        QStringList after;
        auto sub = rig.net.onRadioMessage.subscribe(&rig.context, [&](const RadioMessageEvent& e) { after << e.text; });
        LogRecorder log;
        rig.server.send(frame);
        // The follow-up radio message shows that the link still delivers events after the bad
        // frame.
        rig.server.send(R"({"event":"radio:message","text":"sigo aqui"})");
        QTRY_COMPARE(after, QStringList{"sigo aqui"});
        const QStringList lines = log.lines();
        QCOMPARE(lines.last(), "Received event: radio:message");
        // One line for the follow-up alone, or two when the bad frame logged something first.
        QCOMPARE(lines.size(), logged.isEmpty() ? 1 : 2);
        if (!logged.isEmpty()) QCOMPARE(lines.first(), logged);
        QVERIFY(rig.net.isConnected());
    }

    void binaryFrameIsDropped() {
        Rig rig;
        rig.open();
        LogRecorder log;
        // Valid JSON inside a binary frame is still dropped and logged, and the link stays open.
        rig.server.last()->sendBinaryMessage(QByteArray(R"({"event":"kicked"})"));
        QTRY_VERIFY(log.has("Error parsing message: binary frame, expected text"));
        QVERIFY(rig.net.isConnected());
    }
};

QTEST_GUILESS_MAIN(NetworkConnectionTest)
#include "tst_network_connection.moc"
