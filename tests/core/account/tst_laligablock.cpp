/*
 * Tests LaLigaBlockService, which asks a backend for /health and, when that fails, probes a
 * reference URL. The probe tells a general network outage apart from a block of the backend alone.
 * Each Endpoint stands up a LoopbackHttpPeer in one Peer behaviour, or leaves a closed port. The
 * detection table lists, for each backend and probe pair, the result flags, the detail text and
 * the log line expected. Time limits are crossed by advancing the shared ManualScheduler.
 */
#include "LogCapture.h"
#include "../http/LoopbackHttpPeer.h"

#include "core/account/LaLigaBlockService.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

// Lets std::optional<QString> serve as a QTest data column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// How a loopback peer behaves for one check.
enum class Peer { Ok, Status503, NotFound, Refused, Silent, TlsBroken };

// base is the URL given to the service: the peer's loopback port, or a closed one.
struct Endpoint {
    LoopbackHttpPeer peer;
    QString base;

    explicit Endpoint(Peer mode) {
        QString scheme = QStringLiteral("http");
        switch (mode) {
        case Peer::Ok: peer.respond = [](const PeerRequest&) { return httpAnswer(200, "fine"); }; break;
        case Peer::Status503: peer.respond = [](const PeerRequest&) { return httpAnswer(503); }; break;
        case Peer::NotFound: peer.respond = [](const PeerRequest&) { return httpAnswer(404); }; break;
        // An empty answer means the peer never replies, so the client waits until its time limit.
        case Peer::Silent: peer.respond = [](const PeerRequest&) { return QByteArray(); }; break;
        case Peer::TlsBroken:
            // Every byte that arrives gets plain HTTP text back while base says https, so the TLS
            // handshake fails.
            peer.onRawBytes = [](const QByteArray&) { return QByteArray("HTTP/1.1 400 Nope\r\n\r\nnot tls"); };
            scheme = QStringLiteral("https");
            break;
        // The QTcpServer only finds a free port number; it closes when it goes out of scope at
        // return, so nothing listens there. The braces scope it to this case.
        case Peer::Refused: {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            return;
        }
        }
        base = scheme + QStringLiteral("://127.0.0.1:") + QString::number(peer.port());
    }
};

}  // namespace

class LaLigaBlockTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    ManualScheduler clock;
    HttpClient http{&network, &clock};

private slots:
    void detection_data() {
        // Peer values travel as int because the enum is not a declared metatype.
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("probe");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("likely");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QString>("line");
        auto row = [](const char* name, Peer backend, Peer probe, bool blocked, bool likely,
                      std::optional<QString> detail, const char* line) {
            QTest::newRow(name) << int(backend) << int(probe) << blocked << likely << detail << QString(line);
        };
        row("healthy", Peer::Ok, Peer::Ok, false, false, std::nullopt, "[LaLigaBlockService] API is reachable");
        row("503, probe up", Peer::Status503, Peer::Ok, true, true, "API returned status 503",
            "[LaLigaBlockService] API returned status 503");
        // With the probe down too, likely is false because the failure is not specific to the
        // backend; the detail still describes the backend failure.
        row("503, probe down", Peer::Status503, Peer::Refused, true, false, "API returned status 503",
            "[LaLigaBlockService] Cannot reach Google either: ");
        row("refused, probe up", Peer::Refused, Peer::Ok, true, true, "Connection refused or DNS resolution failed",
            "[LaLigaBlockService] SocketException: ");
        row("refused, probe down", Peer::Refused, Peer::Refused, true, false,
            "Connection refused or DNS resolution failed", "[LaLigaBlockService] SocketException: ");
        // A probe answering 404 counts as not reachable.
        row("refused, probe answers 404", Peer::Refused, Peer::NotFound, true, false,
            "Connection refused or DNS resolution failed", "[LaLigaBlockService] SocketException: ");
        row("time-out, probe up", Peer::Silent, Peer::Ok, true, true, "Connection timed out",
            "[LaLigaBlockService] TimeoutException: ");
        row("TLS failure, probe up", Peer::TlsBroken, Peer::Ok, true, true, "SSL handshake failed",
            "[LaLigaBlockService] HandshakeException: ");
        // A silent probe ends at its own 5 s limit and counts as down.
        row("refused, probe silent", Peer::Refused, Peer::Silent, true, false,
            "Connection refused or DNS resolution failed", "[LaLigaBlockService] Cannot reach Google either: ");
    }
    void detection() {
        QFETCH(int, backend);
        QFETCH(int, probe);
        QFETCH(bool, blocked);
        QFETCH(bool, likely);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QString, line);
        LogCapture log;
        Endpoint api{Peer(backend)};
        Endpoint reference{Peer(probe)};
        // The trailing "/" makes the probe ask for the root path.
        LaLigaBlockService service(&http, api.base, QUrl(reference.base + "/"));

        std::optional<LaLigaBlockResult> result;
        service.checkForLaLigaBlock(this, [&](LaLigaBlockResult r) { result = r; });
        if (Peer(backend) == Peer::Silent) {
            // The clock must not move before the request reaches the peer, or the time limit would
            // not be running yet.
            QTRY_COMPARE(api.peer.requests.size(), 1);
            // The manual clock stands still while the request goes out, so whichever
            // limit is running (connection or answer) ends at 10 s.
            clock.advance(9999ms);
            // At 9999 ms there is neither a result nor a timeout line.
            QVERIFY(!result && !log.hasPrefix("[LaLigaBlockService] TimeoutException: "));
            clock.advance(1ms);
            QTRY_VERIFY(log.hasPrefix("[LaLigaBlockService] TimeoutException: "));
        }
        if (Peer(probe) == Peer::Silent) {
            QTRY_COMPARE(reference.peer.requests.size(), 1);
            // The probe's limit is 5 s: nothing at 4999 ms, a result 1 ms later.
            clock.advance(4999ms);
            QVERIFY(!result);
            clock.advance(1ms);
        }
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->blocked, blocked);
        QCOMPARE(result->likelyBlock, likely);
        QCOMPARE(result->detail, detail);
        // The service keeps the outcome of the last check after the callback.
        QCOMPARE(service.backendReachable(), !blocked);
        QCOMPARE(service.failureDetail(), detail);
        QVERIFY2(log.hasPrefix(line), qPrintable(log.lines.join('\n')));
        QCOMPARE(log.lines.first(), QStringLiteral("[LaLigaBlockService] Checking API health..."));
        if (!blocked) QCOMPARE(reference.peer.connections, 0);  // a healthy backend needs no probe
        if (likely) QVERIFY(log.has("[LaLigaBlockService] Internet works, our API is specifically blocked"));
        // The health check targets /health.
        if (!api.peer.requests.isEmpty()) QCOMPARE(api.peer.requests[0].target, QByteArray("/health"));
    }

    void healthyBackendMeansNoLikelyBlock() {
        Endpoint api(Peer::Ok);
        Endpoint reference(Peer::Ok);
        LaLigaBlockService service(&http, api.base, QUrl(reference.base + "/"));
        std::optional<bool> healthy;
        // After a healthy check, isLikelyLaLigaBlock answers false from the stored state without
        // contacting the probe.
        service.checkApiHealth(this, [&](bool ok) { healthy = ok; });
        QTRY_VERIFY(healthy.has_value());
        std::optional<bool> likely;
        service.isLikelyLaLigaBlock(this, [&](bool l) { likely = l; });
        QVERIFY(!likely);  // never inside the call
        QTRY_VERIFY(likely.has_value());
        QVERIFY(!*likely);
        QCOMPARE(reference.peer.connections, 0);
    }
};

QTEST_GUILESS_MAIN(LaLigaBlockTest)
#include "tst_laligablock.moc"
