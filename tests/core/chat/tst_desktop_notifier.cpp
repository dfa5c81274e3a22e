// Desktop notifications over a private D-Bus session bus with a stand-in
// notification server.
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "platform/notify/DbusDesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

// The notification server's side of the freedesktop interface.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Returned by GetCapabilities; each test row sets it to decide whether the server announces
    // body-markup.
    QStringList capabilities;
    // One recorded Notify call, keeping only the arguments the test checks.
    struct Received {
        QString appName, summary, body;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Received> received;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The unnamed parameters (replaces id, icon, actions) are ignored; the returned count gives
    // each notification a distinct nonzero id.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int timeout) {
        received.append({appName, summary, body, hints, timeout});
        return static_cast<uint>(received.size());
    }
};

class DesktopNotifierTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bodyIsPlainText_data();
    void bodyIsPlainText();
    void missingServiceIsOnlyLogged();

private:
    // Opens a named connection to the private daemon; names must differ because connectToBus
    // returns the existing connection for a name already in use.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
    QTemporaryDir logDir_;
    QProcess daemon_;
    QString address_;
    // Incremented per data row so each row uses fresh connection names.
    int serial_ = 0;
};

void DesktopNotifierTest::initTestCase() {
    QVERIFY(logDir_.isValid());
    Logger::setLogFilePath(logDir_.filePath("logs.txt"));
    // Starts a private session bus; --print-address=1 writes its address to stdout as one line,
    // read below.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(daemon_.waitForStarted(), "dbus-daemon is needed (package dbus)");
    // QTRY_VERIFY spins the event loop until the address line arrives or the timeout passes.
    QTRY_VERIFY(daemon_.canReadLine());
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
}

void DesktopNotifierTest::cleanupTestCase() {
    daemon_.terminate();
    daemon_.waitForFinished();
}

void DesktopNotifierTest::bodyIsPlainText_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("body");
    // With body-markup announced, <, > and & in the body must arrive escaped; without it the text
    // arrives as typed.
    QTest::newRow("markup server: escaped") << QStringList{"body", "body-markup"} << false
                                            << "[GC] Luis: &lt;b&gt;humo&lt;/b&gt; &amp; fuego";
    QTest::newRow("plain server: as typed") << QStringList{"body"} << true << "[GC] Luis: <b>humo</b> & fuego";
}

void DesktopNotifierTest::bodyIsPlainText() {
    QFETCH(QStringList, capabilities);
    QFETCH(bool, silent);
    QFETCH(QString, body);
    const QString suffix = QString::number(++serial_);
    QDBusConnection serverBus = connect("server" + suffix);
    NotificationServer server;
    server.capabilities = capabilities;
    // Registering under the notifier's own path and service name is what lets the notifier reach
    // this server.
    QVERIFY(serverBus.registerObject(DbusDesktopNotifier::kPath, &server, QDBusConnection::ExportAllSlots));
    QVERIFY(serverBus.registerService(DbusDesktopNotifier::kService));

    DbusDesktopNotifier notifier(connect("client" + suffix));
    notifier.show("Nuevo Entorno - Postal 12", "[GC] Luis: <b>humo</b> & fuego", silent);
    notifier.show("segundo", "dos", silent);
    // The calls are asynchronous, so QTRY_COMPARE waits for both; timeout -1 leaves expiry to the
    // server, and silent becomes the suppress-sound hint.
    QTRY_COMPARE(server.received.size(), 2);
    QCOMPARE(server.received[0].appName, "Kaleidra");
    QCOMPARE(server.received[0].summary, "Nuevo Entorno - Postal 12");
    QCOMPARE(server.received[0].body, body);
    QCOMPARE(server.received[0].hints.value("suppress-sound").toBool(), silent);
    QCOMPARE(server.received[0].timeout, -1);
    QCOMPARE(server.received[1].summary, "segundo");

    // Releasing the service name lets the next row register its own server.
    serverBus.unregisterService(DbusDesktopNotifier::kService);
    serverBus.unregisterObject(DbusDesktopNotifier::kPath);
    QDBusConnection::disconnectFromBus("server" + suffix);
}

void DesktopNotifierTest::missingServiceIsOnlyLogged() {
    test::LogCapture log;
    DbusDesktopNotifier notifier(connect("lonely"));
    notifier.show("t", "b", false);
    // With no server on the bus, show only logs one unavailable-service line.
    QTRY_VERIFY(log.holding("[Notifications] Service unavailable").size() == 1);
}

QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "tst_desktop_notifier.moc"
