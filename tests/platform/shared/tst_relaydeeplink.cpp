/*
 * Checks RelayDeepLinkSource and forwardDeepLink over a local socket named inside a temporary
 * directory. A launch's arguments are scanned for the first link of the app's scheme, which is
 * sent to the copy already listening, and that copy publishes it to subscribers. Each check ends
 * by sending a marker link and waiting for it, then compares what else arrived.
 */
#include "platform/deeplink/RelayDeepLinkSource.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kaleidra;

class RelayDeepLinkTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // All slots share one temporary directory, so every test uses the same socket path.
    QString name() const { return dir_.filePath(QStringLiteral("links")); }

private slots:
    void handsTheFirstLinkArgumentToTheRunningCopy_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("forwarded");
        QTest::addColumn<QString>("link");
        QTest::newRow("link") << QStringList{"tessarine://auth?token=abc"} << true << "tessarine://auth?token=abc";
        // Only the first matching argument is sent, and the scheme match ignores case.
        QTest::newRow("first link among arguments")
            << QStringList{"--x", "TESSARINE://a?token=1", "tessarine://b"} << true << "TESSARINE://a?token=1";
        QTest::newRow("non-ASCII") << QStringList{"tessarine://x?token=ñ€"} << true << "tessarine://x?token=ñ€";
        QTest::newRow("no link") << QStringList{"multi_window", "1", "{}"} << false << "";
        QTest::newRow("other scheme") << QStringList{"https://example.org/?token=1"} << false << "";
        // At more than 9000 characters the argument is rejected, and nothing is sent.
        QTest::newRow("too long") << QStringList{"tessarine://x?token=" + QString(9000, 'a')} << false << "";
    }
    void handsTheFirstLinkArgumentToTheRunningCopy() {
        QFETCH(QStringList, args);
        QFETCH(bool, forwarded);
        QFETCH(QString, link);
        RelayDeepLinkSource source(nullptr, name());
        QVERIFY(source.listening());
        QStringList links;
        auto subscription = source.links().subscribe(this, [&links](const QString& l) { links << l; });
        // The return value says whether a link was found and delivered.
        QCOMPARE(forwardDeepLink(args, name()), forwarded);
        // A marker sent afterwards arrives after whatever the first connection delivered.
        QVERIFY(forwardDeepLink({QStringLiteral("tessarine://marker")}, name()));
        QTRY_VERIFY_WITH_TIMEOUT(links.contains(QStringLiteral("tessarine://marker")), 5000);
        // The marker is removed so that only the test link's delivery is compared.
        links.removeAll(QStringLiteral("tessarine://marker"));
        QCOMPARE(links, forwarded ? QStringList{link} : QStringList{});
    }

    void nothingRunningNothingForwarded() {
        // Nothing listens on the name, so forwarding fails. The 200 shortens the wait for that
        // failure.
        QVERIFY(!forwardDeepLink({QStringLiteral("tessarine://auth?token=abc")}, name(), 200));
    }

    // Whatever a local program writes that is not one link is dropped.
    void dropsWhatIsNotALink_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("hello\n");
        // A 20000-byte line with no newline.
        QTest::newRow("endless line") << QByteArray(20000, 't');
        QTest::newRow("nothing") << QByteArray();
    }
    void dropsWhatIsNotALink() {
        QFETCH(QByteArray, bytes);
        RelayDeepLinkSource source(nullptr, name());
        QStringList links;
        auto subscription = source.links().subscribe(this, [&links](const QString& l) { links << l; });
        QLocalSocket raw;
        raw.connectToServer(name());
        QVERIFY(raw.waitForConnected(2000));
        // A raw client writes bytes outside the forwarding path and then hangs up.
        raw.write(bytes);
        raw.waitForBytesWritten(2000);
        raw.disconnectFromServer();
        QVERIFY(forwardDeepLink({QStringLiteral("tessarine://marker")}, name()));
        QTRY_VERIFY_WITH_TIMEOUT(links.contains(QStringLiteral("tessarine://marker")), 5000);
        QCOMPARE(links, QStringList{QStringLiteral("tessarine://marker")});
    }

    // A socket left behind by a copy that crashed does not stop the next one.
    void takesOverAStaleSocket() {
        {
            RelayDeepLinkSource first(nullptr, name());
            QVERIFY(first.listening());
        }
        // An empty plain file is left at the socket path, as a crashed copy might leave. The new
        // source must still listen.
        QFile stale(name());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        RelayDeepLinkSource second(nullptr, name());
        QVERIFY(second.listening());
    }
};

QTEST_GUILESS_MAIN(RelayDeepLinkTest)
#include "tst_relaydeeplink.moc"
