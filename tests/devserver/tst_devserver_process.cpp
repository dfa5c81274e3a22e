// The built executable as other tests use it: started through DevServerProcess on
// a free port, with its built-in demo data or a configuration file.
#include "DevServerProcess.h"
#include "WsTestClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;

namespace {

// Result of a blocking GET; status stays 0 when no reply arrived within the timeout.
struct Got {
    int status = 0;
    QByteArray body;
};

// Uses a fresh network manager per call and waits up to 10 s. It checks isFinished first so a
// reply that is already done is read at once, then deletes the reply before the manager goes out
// of scope.
Got get(const QUrl& url, const QByteArray& authorization = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Authorization is sent only when the caller gave a non-empty value.
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Got got;
    if (reply->isFinished() || finished.wait(10000)) {
        got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        got.body = reply->readAll();
    }
    delete reply;
    return got;
}

}  // namespace

class DevServerProcessTest : public QObject {
    Q_OBJECT

private slots:
    // Each demo token leads to a different sign-in result. An empty `error` means the sign-in
    // succeeds.
    void theDemoDataShowsEveryScreen_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("error");  // empty: signed in
        QTest::newRow("a player") << "kdev-alvaro-5f1c9a2e7b" << "";
        QTest::newRow("banned everywhere") << "kdev-baneado-7e8f9a0b1c" << "banned_global";
        QTest::newRow("banned from the main server") << "kdev-ruben-3d4e5f6a7b" << "banned_server";
        QTest::newRow("not in the game") << "kdev-invitado-0f1e2d3c4b" << "not_in_game";
    }

    void theDemoDataShowsEveryScreen() {
        QFETCH(QString, token);
        QFETCH(QString, error);
        DevServerProcess server;
        // If the start fails, the process output is shown in the failure message.
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY(server.port() != 0);
        QCOMPARE(get(server.baseUrl().resolved(QUrl("/health"))).status, 200);

        WsTestClient client;
        QVERIFY(client.open(server.webSocketUrl()));
        const auto result = client.auth(token, "sierrazul-principal", "CNP");
        QVERIFY(result);
        QCOMPARE(json::readString(*result, {"error"}), error);
        // `ok` is true exactly when there is no error code, and every refusal also carries a
        // message.
        QCOMPARE(json::readBool(*result, {"ok"}), error.isEmpty());
        if (!error.isEmpty()) QVERIFY(!json::readString(*result, {"message"}).isEmpty());
    }

    void adminTokenIsFreshAndRequired() {
        DevServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        // Each start gets its own admin token of at least 16 characters.
        QVERIFY(server.adminToken().size() >= 16);
        QCOMPARE(server.admin("/admin/state", QByteArray()).status, 200);
        // The built-in development token does not open a server started this way.
        QCOMPARE(get(server.baseUrl().resolved(QUrl("/admin/state")), "Bearer kaleidra-dev-admin").status, 401);
        // No log line gives the admin token or a sign-in token away.
        WsTestClient client;
        QVERIFY(client.open(server.webSocketUrl()));
        // Signing in and opening a token session give the server something to log that involves
        // the token.
        QVERIFY(client.auth("kdev-alvaro-5f1c9a2e7b", "sierrazul-principal", "GC"));
        QVERIFY(get(server.baseUrl().resolved(QUrl("/token-session?token=kdev-alvaro-5f1c9a2e7b"))).status == 200);
        // Written by the server's log thread, which may come a moment after the answer.
        QTRY_VERIFY_WITH_TIMEOUT(server.output().contains("auth ok"), 5000);
        // Once "auth ok" is logged, the full log is checked for the admin token and for the start
        // of the sign-in token.
        const QString log = server.output();
        QVERIFY(!log.contains(server.adminToken()));
        QVERIFY(!log.contains("kdev-alvaro"));
    }

    void configurationFileReplacesMembers() {
        DevServerProcess server;
        // The file's "version" object replaces the built-in one whole, so the windows member goes
        // away instead of being merged.
        server.setConfig(R"({"version": {"version": "9.9.9", "changelog": ["Prueba"]}})");
        QVERIFY2(server.start(), qPrintable(server.output()));
        const auto version = json::parse(get(server.baseUrl().resolved(QUrl("/api/version"))).body.toStdString());
        QVERIFY(version);
        QCOMPARE(json::readString(*version, {"version"}), QStringLiteral("9.9.9"));
        QVERIFY(!json::member(*version, {"windows"}));
        // Members not given keep their built-in values.
        QCOMPARE(get(server.baseUrl().resolved(QUrl("/servers")), "Bearer kdev-lucia-8d3e6f0a41").status, 200);
    }

    // Each bad configuration must stop the start, and `complaint` is text expected somewhere in
    // the process output.
    void badConfigurationsStopTheStart_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("not JSON") << QByteArray("{voteTimeoutMs: 3") << "not valid JSON";
        QTest::newRow("not an object") << QByteArray("[1]") << "must be a JSON object";
        QTest::newRow("account without token") << QByteArray(R"({"accounts":[{"id":"u1","username":"a","robloxId":1}]})") << "token";
        QTest::newRow("shared token") << QByteArray(R"({"accounts":[{"id":"u1","username":"a","robloxId":1,"token":"t"},{"id":"u2","username":"b","robloxId":2,"token":"t"}]})") << "share one token";
        QTest::newRow("negative time") << QByteArray(R"({"voteTimeoutMs":-5})") << "voteTimeoutMs";
        QTest::newRow("no servers") << QByteArray(R"({"servers":[]})") << "at least one server";
    }

    void badConfigurationsStopTheStart() {
        QFETCH(QByteArray, config);
        QFETCH(QString, complaint);
        DevServerProcess server;
        server.setConfig(config);
        QVERIFY(!server.start());
        QVERIFY2(server.output().contains(complaint), qPrintable(server.output()));
    }

    // Two processes get different free ports. After the first stops, connecting to its port is
    // refused while the second still answers.
    void stoppedServerFreesItsPort() {
        DevServerProcess first;
        DevServerProcess second;
        QVERIFY(first.start() && second.start());
        QVERIFY(first.port() != second.port());
        const quint16 port = first.port();
        first.stop();
        QVERIFY(!first.isRunning());
        QTcpSocket probe;
        QSignalSpy failed(&probe, &QTcpSocket::errorOccurred);
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(failed.wait(10000));
        QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
        QCOMPARE(get(second.baseUrl().resolved(QUrl("/health"))).status, 200);
    }
};

QTEST_GUILESS_MAIN(DevServerProcessTest)
#include "tst_devserver_process.moc"
