/*
 * Drives HttpClient against LoopbackHttpPeer, a bare QTcpServer or a QSslServer, all on the
 * loopback interface. The client shares the test's QNetworkAccessManager and ManualScheduler. Time
 * limits are therefore hit by advancing that clock by hand, while real socket events arrive
 * through the QTRY_ macros and processEvents. Each request gets a context, usually the test
 * object, and a callback from record that stores the response and counts calls. This lets tests
 * check that a callback runs exactly once or not at all.
 */
#include "LoopbackHttpPeer.h"

#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/http/HttpFailureText.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSslKey>
#include <QSslServer>
#include <QtTest>

#include <optional>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(kaleidra::HttpError)

namespace {

// response stays empty until the callback runs, and calls reveals a second call.
struct Outcome {
    std::optional<HttpResponse> response;
    int calls = 0;
};

// out is captured by reference, so it must stay alive for as long as the callback can still run.
HttpClient::Callback record(Outcome& out) {
    return [&out](const HttpResponse& r) {
        out.response = r;
        ++out.calls;
    };
}

// A port on which nothing listens any more.
quint16 closedPort() {
    // Closing releases the port, so a connection to it is expected to be refused unless another
    // process takes it in between.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    // network and clock are declared before client, so they are constructed before it and
    // destroyed after it.
    ManualScheduler clock;
    HttpClient client{&network, &clock};

private slots:
    void answersCarryStatusBodyAndHeaders_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << QByteArray("{\"ok\":true}");
        // A 503 still has error None; only isOk depends on the status being 200.
        QTest::newRow("503 is an answer, not a failure") << 503 << QByteArray("down");
        QTest::newRow("404 with empty body") << 404 << QByteArray();
    }
    void answersCarryStatusBodyAndHeaders() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackHttpPeer peer;
        peer.respond = [&](const PeerRequest&) { return httpAnswer(status, body, "X-Kind: test\r\n"); };
        Outcome out;
        HttpOptions options;
        options.headers = {{"Authorization", "Bearer abc"}};
        client.get(peer.url("/servers"), options, this, record(out));
        QTRY_VERIFY(out.response);
        QCOMPARE(out.response->error, HttpError::None);
        QCOMPARE(out.response->status, status);
        QCOMPARE(out.response->body, body);
        QCOMPARE(out.response->isOk(), status == 200);
        // Response header lookup ignores case, so X-Kind is found as x-kind.
        QCOMPARE(out.response->header("x-kind"), QByteArray("test"));
        QCOMPARE(peer.requests.size(), 1);
        QCOMPARE(peer.requests[0].method, QByteArray("GET"));
        QCOMPARE(peer.requests[0].target, QByteArray("/servers"));
        QCOMPARE(peer.requests[0].header("Authorization"), QByteArray("Bearer abc"));
    }

    void postJsonSendsBodyAndContentType() {
        LoopbackHttpPeer peer;
        Outcome out;
        // With empty options, the peer's default answer is 200 ok.
        client.postJson(peer.url("/api/reports"), R"({"a":1})", {}, this, record(out));
        QTRY_VERIFY(out.response);
        QCOMPARE(out.response->status, 200);
        QCOMPARE(peer.requests[0].method, QByteArray("POST"));
        QCOMPARE(peer.requests[0].body, QByteArray(R"({"a":1})"));
        QCOMPARE(peer.requests[0].header("Content-Type"), QByteArray("application/json"));
    }

    // Failures without an HTTP answer are told apart, also in the player's words; none
    // of their texts holds the query.
    void failuresAreClassifiedAndKeepTheQueryOut_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<HttpError>("expected");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused") << "refused" << HttpError::Connection << "el servidor rechazó la conexión";
        QTest::newRow("closed without answer") << "close" << HttpError::Connection
                                               << "el servidor cerró la conexión sin responder";
        QTest::newRow("garbage instead of a TLS hello") << "tls-garbage" << HttpError::Tls
                                                        << "no se pudo establecer la conexión segura (TLS)";
        QTest::newRow("untrusted certificate") << "self-signed" << HttpError::Tls
                                               << "no se pudo establecer la conexión segura (TLS)";
    }
    void failuresAreClassifiedAndKeepTheQueryOut() {
        QFETCH(QString, mode);
        QFETCH(HttpError, expected);
        QFETCH(QString, said);
        const QString query = QStringLiteral("/token-session?token=S3CRET-t0ken");
        LoopbackHttpPeer peer;
        std::unique_ptr<QSslServer> tlsServer;
        QUrl url;
        // Each mode fails in a different place: nothing listening; a connection aborted once the
        // request is read; a plain-text reply to a TLS hello; and a real TLS server with a
        // self-signed certificate.
        if (mode == "refused") {
            url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) + query);
        } else if (mode == "close") {
            peer.closeWithoutAnswer = true;
            url = peer.url(query);
        } else if (mode == "tls-garbage") {
            peer.onRawBytes = [](const QByteArray&) { return QByteArray("HTTP/1.1 400 Nope\r\n\r\nnot tls at all"); };
            // An https URL on the plain peer, so its raw handler receives the TLS hello and
            // answers in plain text.
            url = peer.url(query, "https");
        } else {
            if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
            tlsServer = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            QFile certFile(QStringLiteral(FIXTURES_DIR "/selfsigned.pem"));
            QFile keyFile(QStringLiteral(FIXTURES_DIR "/selfsigned.key"));
            QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
            config.setLocalCertificate(QSslCertificate(certFile.readAll()));
            // The key is loaded as an elliptic-curve key, so the fixture key must be of that kind.
            config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
            tlsServer->setSslConfiguration(config);
            QVERIFY(tlsServer->listen(QHostAddress::LocalHost, 0));
            url = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(tlsServer->serverPort()) + query);
        }
        Outcome out;
        client.get(url, {}, this, record(out));
        QTRY_VERIFY(out.response);
        QCOMPARE(out.response->error, expected);
        QCOMPARE(describeHttpFailure(*out.response), said);
        // Without an HTTP answer the status stays 0.
        QCOMPARE(out.response->status, 0);
        QVERIFY(!out.response->errorText.isEmpty());
        // errorText may hold neither part of the token, so the URL's query must be left out of it.
        QVERIFY2(!out.response->errorText.contains("S3CRET"), qPrintable(out.response->errorText));
        QVERIFY(!out.response->errorText.contains("t0ken"));
    }

    // Connection phase: a TLS peer that never completes the handshake.
    void connectTimeLimit() {
        LoopbackHttpPeer peer;
        // An empty raw answer keeps the socket open and silent, so the TLS handshake never
        // finishes.
        peer.onRawBytes = [](const QByteArray&) { return QByteArray(); };  // swallow the hello
        HttpOptions options;
        options.connectTimeout = 10s;
        options.headTimeout = 10s;
        Outcome out;
        QPointer<HttpCall> call = client.get(peer.url("/health", "https"), options, this, record(out));
        // Once the hello has arrived the call is still Connecting, so the handshake counts as part
        // of the connection phase.
        QTRY_VERIFY(!peer.rawReceived.isEmpty());
        QCOMPARE(call->phase(), HttpCall::Phase::Connecting);
        // This is one millisecond short of the 10 s connect limit.
        clock.advance(9999ms);
        QCoreApplication::processEvents();
        QVERIFY(!out.response);
        clock.advance(1ms);
        // The time-out callback runs inside advance itself, with no event processing, and only
        // once.
        QVERIFY(out.response);
        QCOMPARE(out.response->error, HttpError::Timeout);
        QCOMPARE(out.calls, 1);
        // After finishing, the call object is destroyed, and the QPointer shows this by becoming
        // null.
        QTRY_VERIFY(call.isNull());
    }

    // Head phase: the request is sent, no answer comes; the limit starts when it is sent.
    void headTimeLimit() {
        LoopbackHttpPeer peer;
        // An empty answer leaves the connection open with no reply, so the call waits for the
        // head.
        peer.respond = [](const PeerRequest&) { return QByteArray(); };
        HttpOptions options;
        options.connectTimeout = 10s;
        options.headTimeout = 10s;
        Outcome out;
        QPointer<HttpCall> call = client.get(peer.url("/health"), options, this, record(out));
        // Real socket events bring the call to this phase while the manual clock has not moved, so
        // the full 10 s head limit remains.
        QTRY_COMPARE(call->phase(), HttpCall::Phase::AwaitingHead);
        clock.advance(9999ms);
        QVERIFY(!out.response);
        clock.advance(1ms);
        QVERIFY(out.response);
        QCOMPARE(out.response->error, HttpError::Timeout);
        QCOMPARE(out.calls, 1);
        // After the time-out the client drops its connection, and the peer counts the
        // disconnection.
        QTRY_COMPARE(peer.disconnections, 1);
    }

    // A body that trickles on for ever is cut off by the whole-exchange limit.
    void totalTimeLimit() {
        LoopbackHttpPeer peer;
        peer.keepOpenAfterAnswer = true;
        peer.respond = [](const PeerRequest&) {
            // This promises 100000 body bytes but sends 7 and keeps the connection open, so the
            // body never completes.
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
        };
        HttpOptions options;
        options.totalTimeout = 30s;
        Outcome out;
        QPointer<HttpCall> call = client.get(peer.url("/api/version"), options, this, record(out));
        // The manual clock has not moved since get(), so the whole-exchange limit ends exactly 30
        // s after the call began.
        QTRY_COMPARE(call->phase(), HttpCall::Phase::ReadingBody);
        clock.advance(29999ms);
        QVERIFY(!out.response);
        clock.advance(1ms);
        QVERIFY(out.response);
        QCOMPARE(out.response->error, HttpError::Timeout);
    }

    void headOnlyEndsWithoutWaitingForTheBody() {
        LoopbackHttpPeer peer;
        peer.respond = [](const PeerRequest&) {
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
        };
        HttpOptions options;
        // With readBody off, the response is delivered as soon as the head is in, with an empty
        // body, even though 99993 bytes are still missing.
        options.readBody = false;
        Outcome out;
        client.get(peer.url("/health"), options, this, record(out));
        QTRY_VERIFY(out.response);
        QCOMPARE(out.response->status, 200);
        QVERIFY(out.response->body.isEmpty());
    }

    void bodyOverTheLimitIsRefused() {
        LoopbackHttpPeer peer;
        peer.respond = [](const PeerRequest&) { return httpAnswer(200, QByteArray(5000, 'x')); };
        HttpOptions options;
        // A 5000-byte body against a 1000-byte limit fails as TooLarge, and the status reads 0
        // even though a 200 arrived.
        options.maxBodyBytes = 1000;
        Outcome out;
        client.get(peer.url("/"), options, this, record(out));
        QTRY_VERIFY(out.response);
        QCOMPARE(out.response->error, HttpError::TooLarge);
        QCOMPARE(out.response->status, 0);
    }

    void goneContextAbortsAndNeverCallsBack() {
        LoopbackHttpPeer peer;
        // No answer is sent, so the call is still waiting when its context is deleted.
        peer.respond = [](const PeerRequest&) { return QByteArray(); };
        auto* owner = new QObject;
        Outcome out;
        QPointer<HttpCall> call = client.get(peer.url("/"), {}, owner, record(out));
        QTRY_COMPARE(peer.requests.size(), 1);
        // Deleting the context aborts the call. The peer sees the connection drop, the call object
        // goes away, and the callback never runs.
        delete owner;
        QTRY_COMPARE(peer.disconnections, 1);
        QTRY_VERIFY(call.isNull());
        QCOMPARE(out.calls, 0);
    }

    void badRequestsFailAfterReturningWithoutSending_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("headerValue");
        // An empty URL makes this row use the peer's own address, so only the header is at fault:
        // its CRLF would start a second header line.
        QTest::newRow("line break in a header") << QUrl() << QByteArray("Bearer a\r\nX-Evil: 1");
        QTest::newRow("not http") << QUrl("ftp://127.0.0.1/") << QByteArray("Bearer a");
        QTest::newRow("no host") << QUrl("http:///servers") << QByteArray("Bearer a");
    }
    void badRequestsFailAfterReturningWithoutSending() {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, headerValue);
        LoopbackHttpPeer peer;
        HttpOptions options;
        options.headers = {{"Authorization", headerValue}};
        Outcome out;
        client.get(url.isEmpty() ? peer.url("/servers") : url, options, this, record(out));
        // The failure is reported after get() returns, never from inside it.
        QCOMPARE(out.calls, 0);  // never inside get()
        QTRY_COMPARE(out.calls, 1);
        QCOMPARE(out.response->error, HttpError::InvalidRequest);
        QVERIFY(!out.response->errorText.contains("Evil"));
        // One more event pass gives any stray connection attempt time to reach the peer before
        // connections is checked.
        QCoreApplication::processEvents();
        QCOMPARE(peer.connections, 0);
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
