// Robustness and fault injection: malformed and oversized frames, clients that do
// not read, silenced or delayed answers, dropped and refused connections, idle
// sockets. Everything runs on the manual clock.
#include "InProcessServer.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;
using namespace std::chrono_literals;

namespace {

QString str(const Json& j, const char* name) { return json::readString(j, {name}); }

// A WebSocket client written by hand, so it can stop reading whenever it likes.
struct RawWebSocket {
    QTcpSocket socket;

    // Waits through the event loop: the server runs in this very thread.
    bool open(quint16 port) {
        QSignalSpy connected(&socket, &QTcpSocket::connected);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!connected.wait(10000)) return false;
        socket.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        QSignalSpy readable(&socket, &QTcpSocket::readyRead);
        while (!head.contains("\r\n\r\n") && (socket.bytesAvailable() > 0 || readable.wait(10000))) head += socket.readAll();
        return head.startsWith("HTTP/1.1 101");
    }
    // A masked text frame (the all-zero mask leaves the payload as it is).
    void sendText(const QByteArray& payload) {
        QByteArray frame("\x81", 1);
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else {
            frame += char(0x80 | 126);
            frame += char((payload.size() >> 8) & 0xff);
            frame += char(payload.size() & 0xff);
        }
        frame += QByteArray(4, '\0');
        socket.write(frame + payload);
        socket.flush();
    }
};

}  // namespace

class DevServerFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void malformedFramesAreAnsweredAndHarmless_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("answer");  // event of the answer
        QTest::addColumn<QString>("error");
        const QString deep = QString(30000, '[') + QString(30000, ']');
        QTest::newRow("not JSON") << "hola" << "error" << "bad_frame";
        QTest::newRow("an array") << "[1,2]" << "error" << "bad_frame";
        QTest::newRow("no event") << R"({"payload":{}})" << "error" << "bad_frame";
        QTest::newRow("event is a number") << R"({"event":5})" << "error" << "bad_frame";
        QTest::newRow("deeply nested array") << deep << "error" << "bad_frame";
        QTest::newRow("deeply nested member") << R"({"event":"ping","requestId":"9","x":)" + deep + "}" << "pong" << "";
        QTest::newRow("unknown event") << R"({"event":"teleport","requestId":"3"})" << "rpc:result" << "unknown_event";
        QTest::newRow("payload of the wrong type") << R"({"event":"scene:join","requestId":"4","payload":"ana"})"
                                                   << "rpc:result" << "invalid_payload";
        QTest::newRow("odd request id") << R"({"event":"scene:kick","requestId":{"a":1},"payload":{"targetUserId":[]}})"
                                        << "rpc:result" << "invalid_payload";
        QTest::newRow("truncated") << "{\"event\":\"message:send\",\"payload\":{\"text\":\"ho" << "error" << "bad_frame";
    }

    void malformedFramesAreAnsweredAndHarmless() {
        QFETCH(QString, frame);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        ana->sendText(frame);
        const auto reply = ana->take(answer);
        QVERIFY(reply);
        QCOMPARE(str(*reply, "error"), error);
        // The sender and everyone else carry on.
        QVERIFY(ana->isOpen() && ana->sync());
        bea->send("message:send", Json{{"scope", "scene"}, {"text", "sigo"}, {"meta", Json::object()}});
        QVERIFY(bea->take("message:received"));
    }

    void binaryFramesAreRefused() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        ana->socket().sendBinaryMessage(QByteArray("\x00\x01\x02", 3));
        QCOMPARE(str(*ana->take("error"), "error"), QStringLiteral("binary_not_supported"));
        QVERIFY(ana->sync());
    }

    void anOversizedFrameClosesOnlyThatConnection() {
        InProcessServer s(Json{{"maxFrameBytes", 4096}});
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        ana->send("message:send", Json{{"scope", "scene"}, {"text", std::string(8000, 'x')}, {"meta", Json::object()}});
        QVERIFY(ana->waitUntil([&] { return !ana->isOpen(); }));
        QVERIFY(ana->inbox("user:list").isEmpty());  // heard nothing, answered nothing
        QCOMPARE(ana->socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(bea->sync());
        bea->send("user:list");
        QVERIFY(bea->take("user:list", [](const Json& f) { return json::readArray(f, {"users"}).size() == 1; }));
    }

    void aClientThatDoesNotReadIsCutOffWithoutStallingOthers() {
        InProcessServer s;
        RawWebSocket sleeper;
        QVERIFY(sleeper.open(s.server().port()));
        sleeper.sendText(R"({"event":"auth","requestId":"1","payload":{"token":"tok-ana","serverId":"norte","team":"CNP"}})");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(bea);
        QVERIFY(bea->take("server:state", [](const Json& f) { return json::readArray(f, {"users"}).size() == 2; }));
        sleeper.socket.setReadBufferSize(1);  // from now on it hardly reads anything

        // The sleeper cannot notice being cut while it does not read: watch the server.
        auto sessions = [&] { return s.server().hub().sessionCount(); };
        const QString text(256 * 1024, QLatin1Char('a'));
        int sent = 0;
        while (sessions() == 2 && sent < 200) {
            s.server().hub().announce(text, false, {});
            ++sent;
            // Each announcement is taken by the reading client before the next.
            QVERIFY(bea->take("admin:announcement"));
        }
        QCOMPARE(sessions(), 1);
        QVERIFY(bea->sync());
        bea->send("user:list");
        QVERIFY(bea->take("user:list", [](const Json& f) { return json::readArray(f, {"users"}).size() == 1; }));
    }

    void silencedCallsGetNoAnswerUntilTheFaultEnds() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        QCOMPARE(s.admin("/admin/faults", R"({"silenceRpcMs":5000,"silencePingsMs":2000})").status, 200);
        const QString dropped = ana->send("scene:leave");
        ana->send("ping");
        ana->send("user:list");  // not a call: still answered
        QVERIFY(ana->take("user:list"));
        QVERIFY(ana->inbox("rpc:result").isEmpty() && ana->inbox("pong").isEmpty());

        s.clock().advance(2000ms);
        ana->send("scene:leave");
        QVERIFY(ana->sync());  // pings are answered again, calls are not yet
        QVERIFY(ana->inbox("rpc:result").isEmpty());
        s.clock().advance(3000ms);
        const auto answer = ana->call("scene:leave");
        QVERIFY(answer && json::readBool(*answer, {"ok"}));
        // Dropped calls stay unanswered for good.
        QVERIFY(ana->sync());
        QVERIFY(ana->inbox("rpc:result").isEmpty());
        QVERIFY(!dropped.isEmpty());
    }

    void delayedAnswersComeAfterTheDelayAndInOrder() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        QCOMPARE(s.admin("/admin/faults", R"({"delayMs":500})").status, 200);
        const int timersBefore = s.clock().pendingCount();
        QSignalSpy handled(&s.server().hub(), &devserver::ChatHub::frameHandled);
        const QString first = ana->send("ping");
        const QString second = ana->send("ping");
        while (handled.size() < 2) QVERIFY(handled.wait(10000));
        QCOMPARE(s.clock().pendingCount(), timersBefore + 1);
        s.clock().advance(499ms);
        QVERIFY(s.clock().pendingCount() > timersBefore);  // nothing written yet
        s.clock().advance(1ms);
        const auto pong = ana->take("pong");
        QVERIFY(pong);
        QCOMPARE(str(*pong, "requestId"), first);
        QCOMPARE(str(*ana->take("pong"), "requestId"), second);

        QCOMPARE(s.admin("/admin/faults/reset", "{}").status, 200);
        QVERIFY(ana->sync());
    }

    void droppingEverySocket() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        auto waiting = s.connectClient();
        QVERIFY(ana && bea && waiting);
        const auto answer = s.admin("/admin/drop-sockets", "{}");
        QCOMPARE(json::readInt(answer.json(), {"dropped"}), 3);
        for (WsTestClient* c : {ana.get(), bea.get(), waiting.get()}) QVERIFY(c->waitUntil([c] { return !c->isOpen(); }));
        // Their connections no longer count against the limit.
        QVERIFY(QTest::qWaitFor([&] { return s.server().openConnections() == 1; }, 10000));  // the admin call's kept-alive one
        // The server forgets them and takes new ones.
        auto again = s.signIn("ana", "CNP");
        QVERIFY(again);
        again->send("user:list");
        QVERIFY(again->take("user:list", [](const Json& f) { return json::readArray(f, {"users"}).size() == 1; }));
    }

    // How each drop mode ends a socket, as the client sees it.
    void dropModes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("handshake");   // a closing handshake
        QTest::addColumn<int>("silentForMs");  // how long the socket stays open and unanswered
        QTest::newRow("reset") << QByteArray(R"({"mode":"reset"})") << false << 0;
        QTest::newRow("close") << QByteArray(R"({"mode":"close"})") << true << 0;
        QTest::newRow("silence") << QByteArray(R"({"mode":"silence","silenceMs":4000})") << false << 4000;
    }
    void dropModes() {
        QFETCH(QByteArray, body);
        QFETCH(bool, handshake);
        QFETCH(int, silentForMs);
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        QCOMPARE(json::readInt(s.admin("/admin/drop-sockets", body).json(), {"dropped"}), 1);
        if (silentForMs > 0) {
            QSignalSpy handled(&s.server().hub(), &devserver::ChatHub::frameHandled);
            ana->send("user:list");
            QVERIFY(handled.wait(10000));
            s.clock().advance(std::chrono::milliseconds(silentForMs - 1));
            QVERIFY(ana->isOpen());
            s.clock().advance(1ms);
        }
        QVERIFY(ana->waitUntil([&] { return !ana->isOpen(); }));
        QVERIFY(ana->inbox("user:list").isEmpty());  // heard nothing, answered nothing
        // (QWebSocket reports code 1000 after any end; only a handshake carries the server's reason)
        QCOMPARE(ana->socket().closeReason() == QLatin1String("bye"), handshake);
        QCOMPARE(s.admin("/admin/drop-sockets", R"({"mode":"gentle"})").status, 400);
    }

    void refusingNewConnections() {
        InProcessServer s;
        QCOMPARE(s.admin("/admin/faults", R"({"refuseConnections":true})").status, 200);
        QVERIFY(!s.connectClient());
        // The admin API stays reachable, so the fault can be lifted.
        QCOMPARE(s.admin("/admin/faults", R"({"refuseConnections":false,"refuseConnectionsMs":1000})").status, 200);
        QVERIFY(!s.connectClient());
        s.clock().advance(1000ms);
        QVERIFY(s.connectClient());
    }

    void anIdleSignedInSocketIsClosed() {
        InProcessServer s;  // idle limit 60 s in the fixture
        auto quiet = s.signIn("ana", "CNP");
        auto talker = s.signIn("bea", "GC");
        auto atLogin = s.connectClient();  // not signed in: may wait as long as it likes
        QVERIFY(quiet && talker && atLogin);
        s.clock().advance(45000ms);
        QVERIFY(talker->sync());
        s.clock().advance(30000ms);
        QVERIFY(quiet->waitUntil([&] { return !quiet->isOpen(); }));
        QVERIFY(talker->isOpen() && talker->sync());
        QVERIFY(atLogin->isOpen() && atLogin->sync());
    }
};

QTEST_GUILESS_MAIN(DevServerFaultsTest)
#include "tst_devserver_faults.moc"
