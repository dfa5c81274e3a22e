/*
 * Exercises an error reporter that turns captured exceptions and fatal errors into envelope posts
 * to a collector named by a DSN. A local fake collector listens on a loopback port. It reads each
 * HTTP request only far enough to find where it ends, stores the raw bytes and answers 200, so the
 * tests can inspect exactly what was sent. The DSN table checks which strings yield an envelope
 * URL. The other cases cover a live send, the on-disk outbox used for fatal reports, and a
 * reporter with no DSN that sends nothing.
 */
#include "LogCapture.h"
#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/report/ErrorReporter.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

namespace {
// Answers every request with 200 and keeps what it received.
class FakeCollector : public QObject {
public:
    FakeCollector() {
        // Port 0 lets the system choose a free port; dsn() reads it back through serverPort(), so
        // the reporter targets this listener.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // Bytes can arrive over several readyRead signals, so they pile up in buffer
                    // until the blank line that ends the headers is present.
                    buffer += socket->readAll();
                    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
                    if (headerEnd < 0) return;
                    const QByteArray head = buffer.left(headerEnd);
                    qsizetype length = 0;
                    for (const QByteArray& line : head.split('\n')) {
                        // Header names are matched lower-cased; "content-length:" is 15
                        // characters, so mid(15) is the value. With no such header the body length
                        // stays 0.
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                    }
                    // Waits for the whole body: with the blank line at offset 100 and a length of
                    // 50, 104 + 50 = 154 bytes are needed.
                    if (buffer.size() < headerEnd + 4 + length) return;
                    requests << buffer.left(headerEnd + 4 + length);
                    buffer.clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString dsn(const QString& key = QStringLiteral("abc123")) const {
        // The key sits in the user part of the URL and 42 is the project, which is why the request
        // line is expected to start with /api/42/envelope/.
        return QStringLiteral("http://%1@127.0.0.1:%2/42").arg(key).arg(server.serverPort());
    }
    QTcpServer server;
    QByteArray buffer;
    QList<QByteArray> requests;
};
}  // namespace

class ErrorReporterTest : public QObject {
    Q_OBJECT
private slots:
    void dsnForms_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("envelope");
        // The envelope URL keeps the scheme, host, port and any path before the project id, then
        // appends api/<project>/envelope/; in "port and path", /sub/12 gives
        // /sub/api/12/envelope/. An empty expected URL means parse returns no value.
        QTest::newRow("plain") << "https://k@o1.ingest.example.com/7" << "https://o1.ingest.example.com/api/7/envelope/";
        QTest::newRow("port and path") << "http://k@h:9000/sub/12" << "http://h:9000/sub/api/12/envelope/";
        QTest::newRow("no key") << "https://h/7" << "";
        QTest::newRow("no project") << "https://k@h/" << "";
        QTest::newRow("empty") << "" << "";
    }
    void dsnForms() {
        QFETCH(QString, dsn);
        QFETCH(QString, envelope);
        const auto parsed = SentryDsn::parse(dsn);
        QCOMPARE(parsed.has_value(), !envelope.isEmpty());
        if (parsed) QCOMPARE(parsed->envelopeUrl.toString(), envelope);
    }

    void postsOneEnvelopeWithKeyAndEnvironment() {
        FakeCollector collector;
        QNetworkAccessManager network;
        ManualScheduler clock;
        HttpClient http(&network, &clock);
        test::LogCapture log;
        ErrorReporter reporter({collector.dsn(), QStringLiteral("production"), 0.2, QStringLiteral("0.3.0")}, &http);
        QVERIFY(reporter.enabled());
        reporter.captureException(QStringLiteral("std::runtime_error"), QStringLiteral("boom"), QStringLiteral("f1\nf2"));
        // QTRY_COMPARE keeps running the event loop until the collector holds one request or the
        // wait times out.
        QTRY_COMPARE(collector.requests.size(), 1);

        const QByteArray request = collector.requests.first();
        QVERIFY(request.startsWith("POST /api/42/envelope/ "));
        QVERIFY(request.contains("sentry_key=abc123"));
        const QList<QByteArray> lines = request.mid(request.indexOf("\r\n\r\n") + 4).split('\n');
        const auto item = json::parseObject(lines.at(1).toStdString());
        const auto event = json::parseObject(lines.at(2).toStdString());
        QVERIFY(item && event);
        QCOMPARE(json::readInt(*item, {"length"}), qint64(lines.at(2).size()));
        QCOMPARE(json::readString(*event, {"environment"}), QStringLiteral("production"));
        QCOMPARE(json::readString(*event, {"level"}), QStringLiteral("error"));
        QCOMPARE(QString::fromStdString((*event)["exception"]["values"][0]["value"].get<std::string>()), "boom");
        // The DSN key must never reach the captured log lines.
        for (const QString& line : log.lines) QVERIFY(!line.contains(QStringLiteral("abc123")));
    }

    void fatalReportsWaitInTheOutboxUntilSent() {
        FakeCollector collector;
        QNetworkAccessManager network;
        ManualScheduler clock;
        HttpClient http(&network, &clock);
        QTemporaryDir outbox;
        // The fourth field is left empty; the fifth is the folder that fatal reports are written
        // to.
        ErrorReporterOptions options{collector.dsn(), QStringLiteral("production"), 0.2, {}, outbox.path()};
        ErrorReporter reporter(options, &http);
        reporter.captureFatal(QStringLiteral("ASSERT failure"), {});
        // captureFatal writes exactly one file and sends nothing until flushOutbox is called.
        QVERIFY(collector.requests.isEmpty());
        QCOMPARE(QDir(outbox.path()).entryList(QDir::Files).size(), 1);

        reporter.flushOutbox();
        QTRY_COMPARE(collector.requests.size(), 1);
        // The outbox file is expected to vanish after the send, which can lag behind the request,
        // so QTRY waits here too.
        QTRY_COMPARE(QDir(outbox.path()).entryList(QDir::Files).size(), 0);
        QVERIFY(collector.requests.first().contains("\"level\":\"fatal\""));
    }

    void withoutDsnNothingIsSent() {
        FakeCollector collector;
        QNetworkAccessManager network;
        ManualScheduler clock;
        HttpClient http(&network, &clock);
        // Default options carry no DSN, so the reporter reports itself disabled.
        ErrorReporter reporter({}, &http);
        QVERIFY(!reporter.enabled());
        reporter.captureException(QStringLiteral("E"), QStringLiteral("x"), {});
        // Gives any queued network work one chance to run before checking that nothing arrived.
        QCoreApplication::processEvents();
        QVERIFY(collector.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ErrorReporterTest)
#include "tst_error_reporter.moc"
