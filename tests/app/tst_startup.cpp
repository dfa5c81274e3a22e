#include "app/ErrorFrame.h"
#include "app/SettingsWindowArguments.h"
#include "app/SingleInstanceGuard.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

namespace {
// KALEIDRA_SINGLE_INSTANCE_PORT is the port the started program checks for a running copy.
QProcessEnvironment overlayEnvironment(quint16 instancePort) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KALEIDRA_SINGLE_INSTANCE_PORT"), QString::number(instancePort));
    env.insert(QStringLiteral("KALEIDRA_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

// Returns empty if the file cannot be opened, so a missing log just fails the later checks.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void secondCopyExitsAtOnceWithCodeZero() {
        // Listening on port 0 lets the system pick a free port.
        QTcpServer holder;  // any program holding the port counts as a running copy
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir dir;
        QProcess overlay;
        overlay.setWorkingDirectory(dir.path());
        overlay.setProcessEnvironment(overlayEnvironment(holder.serverPort()));
        overlay.start(QStringLiteral(OVERLAY_PATH), {QStringLiteral("tessarine://auth?token=s3cr3t")});
        QVERIFY(overlay.waitForFinished(10000));
        QCOMPARE(overlay.exitStatus(), QProcess::NormalExit);
        QCOMPARE(overlay.exitCode(), 0);

        const QString log = readAll(dir.filePath(QStringLiteral("logs.txt")));
        // The argument is logged without its query, so the token never reaches the log. A single
        // newline shows that this was the only line written.
        QVERIFY2(log.contains(QStringLiteral("[Main] Command line args: [tessarine://auth]")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("s3cr3t")));
        QCOMPARE(log.count(QLatin1Char('\n')), 1);  // nothing ran after the port check
    }

    void guardHoldsThePortAndAcceptsConnections() {
        SingleInstanceGuard first, second;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        // The port was found free by opening and closing a probe; the first guard claims it, the
        // second sees it taken, and a client can connect.
        QVERIFY(first.claim(port));
        QVERIFY(second.isAnotherInstanceRunning(port));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
    }

    void badSettingsWindowArgumentsEndStartupWithTheErrorEntry() {
        QTemporaryDir dir;
        QProcess overlay;
        overlay.setWorkingDirectory(dir.path());
        overlay.setProcessEnvironment(overlayEnvironment(1));
        // "multi_window" with a non-integer id and an empty JSON argument must end start-up with
        // the error entry. The test polls the log for up to 10 s, then kills the process.
        overlay.start(QStringLiteral(OVERLAY_PATH), {QStringLiteral("multi_window"), QStringLiteral("x"), QString()});
        const QString logPath = dir.filePath(QStringLiteral("logs.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logPath).contains(QStringLiteral("\nSTACK TRACE:\n")), 10000);
        QVERIFY(readAll(logPath).contains(QStringLiteral("UNCAUGHT ERROR: FormatException")));
        overlay.kill();
        overlay.waitForFinished();
    }

    void settingsWindowArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("inputs");  // -1: none given
        const QString full = QStringLiteral(
            R"({"type":"settings","inputDevices":[{"id":"a","name":"Mic"},{"id":"b","name":"USB","channels":1}],)"
            R"("outputDevices":null,"savedInputId":"a","savedOutputId":null})");
        // In "full", the second input device gives channels 1 and the first gives none, which must
        // default to 2; a null outputDevices must come out absent.
        QTest::newRow("full") << QStringList{"multi_window", "3", full} << true << "settings" << 2;
        // An empty JSON string is accepted, with type empty and no device lists.
        QTest::newRow("empty json") << QStringList{"multi_window", "1", ""} << true << "" << -1;
        QTest::newRow("other type") << QStringList{"multi_window", "1", R"({"type":"about"})"} << true << "about" << -1;
        QTest::newRow("id not integer") << QStringList{"multi_window", "uno", "{}"} << false << "" << -1;
        QTest::newRow("json not object") << QStringList{"multi_window", "1", "[1]"} << false << "" << -1;
        QTest::newRow("json broken") << QStringList{"multi_window", "1", "{"} << false << "" << -1;
        QTest::newRow("missing json") << QStringList{"multi_window", "1"} << false << "" << -1;
    }
    void settingsWindowArguments() {
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        QFETCH(QString, type);
        QFETCH(int, inputs);
        QVERIFY(SettingsWindowArguments::isSettingsWindowLaunch(args));
        QString error;
        const auto parsed = SettingsWindowArguments::parse(args, &error);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(parsed->type, type);
        QCOMPARE(parsed->inputDevices ? int(parsed->inputDevices->size()) : -1, inputs);
        if (inputs == 2) {
            QCOMPARE(parsed->inputDevices->at(0).channels, 2);
            QCOMPARE(parsed->inputDevices->at(1).channels, 1);
            QVERIFY(!parsed->outputDevices.has_value());
            QCOMPARE(parsed->savedInputId, std::optional<QString>(QStringLiteral("a")));
            QVERIFY(!parsed->savedOutputId.has_value());
        }
    }

    void uncaughtErrorEntryForm() {
        // guard returns the fallback, 7 here, when the body throws.
        QCOMPARE(ErrorFrame::guard([]() -> int { throw std::runtime_error("boom"); }, 7), 7);
        QCOMPARE(ErrorFrame::describe(QStringLiteral("e"), QStringLiteral("t")),
                 QStringLiteral("UNCAUGHT ERROR: e\nSTACK TRACE:\nt"));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
