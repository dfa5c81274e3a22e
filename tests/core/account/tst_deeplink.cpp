/*
 * Tests DeepLinkService, which looks for a "tessarine" link carrying a token, either among
 * command-line arguments or from a FakeDeepLinkSource that offers a start link and streams of
 * links and errors. A token it finds goes to SessionService, which stores it through the fake
 * protector and then sets the token notifier. Each check uses an in-memory store. Links are logged
 * with their query cut off, so no token text may appear in any log line.
 */
#include "LogCapture.h"

#include "core/account/DeepLinkService.h"
#include "core/account/SessionService.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "platform/fake/FakeDataProtector.h"
#include "platform/fake/FakeDeepLinkSource.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;

class DeepLinkTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    ManualScheduler clock;
    HttpClient http{&network, &clock};

    // session and source are declared before links, so both exist when links is built with
    // pointers to them.
    struct Fixture {
        MemoryPreferencesStore preferences;
        FakeDataProtector protector;
        FakeDeepLinkSource source;
        SessionService session;
        DeepLinkService links;

        explicit Fixture(HttpClient* http)
            : session(&preferences, &protector, http, QStringLiteral("http://127.0.0.1:1")), links(&session, &source) {}

    };

    // The text the fake protector stores for a token, compared against the raw preference value.
    static std::optional<QString> protectedForm(const char* token) { return FakeDataProtector::encode(token); }

private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("token");
        // The first log line lists the arguments, each with its query removed, inside brackets and
        // joined by ", ".
        QTest::addColumn<QString>("argsLine");
        QTest::addColumn<QString>("error");
        QTest::newRow("link after the program") << QStringList{"/opt/overlay", "tessarine://auth/cb?token=abc&x=1"}
                                                << "abc" << "[/opt/overlay, tessarine://auth/cb]" << "";
        // The space in "bad host" keeps the first link from parsing, so it is skipped; t2 wins and
        // t3 is never used.
        QTest::newRow("first link that parses wins")
            << QStringList{"tessarine://bad host?token=t1", "tessarine://ok?token=t2", "tessarine://ok?token=t3"}
            << "t2" << "[tessarine://bad host, tessarine://ok, tessarine://ok]" << "";
        // When no link parses, the error callback gets the text and done still runs.
        QTest::newRow("only a link that does not parse")
            << QStringList{"tessarine://bad host?token=t1"} << "" << "[tessarine://bad host]"
            << "invalid deep link: tessarine://bad host";
        // A link with a missing or empty token is not an error: done runs with no failure text and
        // nothing is stored.
        QTest::newRow("link without token") << QStringList{"tessarine://auth"} << "" << "[tessarine://auth]" << "";
        QTest::newRow("empty token") << QStringList{"tessarine://auth?token="} << "" << "[tessarine://auth]" << "";
        // Only the tessarine scheme is considered; other arguments are logged and ignored.
        QTest::newRow("other schemes ignored") << QStringList{"https://x/?token=no", "--minimized"} << ""
                                               << "[https://x/, --minimized]" << "";
        QTest::newRow("no arguments") << QStringList{} << "" << "[]" << "";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, token);
        QFETCH(QString, argsLine);
        QFETCH(QString, error);
        LogCapture log;
        Fixture f(&http);
        bool done = false;
        QString failure;
        // done must not run inside the call; it arrives later through the event loop.
        f.links.handleCommandLineArgs(args, this, [&] { done = true; }, [&](const QString& e) { failure = e; });
        QVERIFY(!done);
        QTRY_VERIFY(done);
        QCOMPARE(failure, error);
        // Stored by the time start-up goes on.
        if (token.isEmpty()) {
            // No stored value, and the notifier is still nullopt.
            QVERIFY(!f.preferences.getString(SessionService::kTokenKey));
            QCOMPARE(f.session.tokenReceivedNotifier().value(), std::nullopt);
        } else {
            QCOMPARE(f.preferences.getString(SessionService::kTokenKey), protectedForm(token.toUtf8().constData()));
            QCOMPARE(f.session.tokenReceivedNotifier().value(), std::optional<QString>(token));
            QVERIFY(log.has("[DeepLinkHandler] Token received"));
            QVERIFY(log.has("[DeepLinkHandler] Token saved and notifier triggered"));
        }
        QCOMPARE(log.lines.first(), "[DeepLink] Checking args for deep link: " + argsLine);
        // Checks each line for any "token=" text.
        for (const QString& line : log.lines) QVERIFY2(!line.contains("token="), qPrintable(line));
    }

    void platformFacility() {
        LogCapture log;
        Fixture f(&http);
        f.source.startLink = QStringLiteral("tessarine://cb?token=s1");
        bool ready = false;
        // initialize reads the start link, stores its token, then calls ready.
        f.links.initialize(this, [&] { ready = true; });
        QTRY_VERIFY(ready);
        QVERIFY(log.has("[DeepLinkHandler] Initial app link: tessarine://cb"));
        QCOMPARE(f.preferences.getString(SessionService::kTokenKey), protectedForm("s1"));

        // A second initialize without callbacks must leave exactly one subscriber on the links
        // stream.
        f.links.initialize();  // attaching twice does not double the handling
        QTRY_COMPARE(f.source.links().subscriberCount(), 1);

        // A published link is handled like a new one, and its token reaches the notifier.
        f.source.links().publish(QStringLiteral("tessarine://x/y?token=s2"));
        QTRY_COMPARE(f.session.tokenReceivedNotifier().value(), std::optional<QString>("s2"));
        QVERIFY(log.has("[DeepLinkHandler] URI stream event: tessarine://x/y"));
        QVERIFY(log.has("[DeepLinkHandler] Handling deep link: tessarine://x/y"));

        // Errors on the source stream are logged with their text.
        f.source.errors().publish(QStringLiteral("stream broke"));
        QTRY_VERIFY(log.has("[DeepLinkHandler] URI stream error: stream broke"));
        for (const QString& line : log.lines) QVERIFY2(!line.contains("s1") && !line.contains("s2"), qPrintable(line));
    }

    void facilityWithoutOrFailingStartLink_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        // With no start link and no error, the log reads "null". With an error, its text is
        // logged, and in both cases ready still runs and nothing is stored.
        QTest::newRow("none") << "" << "[DeepLinkHandler] Initial app link: null";
        QTest::newRow("failure") << "no facility" << "[DeepLinkHandler] Error getting initial link: no facility";
    }
    void facilityWithoutOrFailingStartLink() {
        QFETCH(QString, error);
        QFETCH(QString, line);
        LogCapture log;
        Fixture f(&http);
        f.source.startError = error;
        bool ready = false;
        f.links.initialize(this, [&] { ready = true; });
        QTRY_VERIFY(ready);
        QVERIFY2(log.has(line), qPrintable(log.lines.join('\n')));
        QVERIFY(!f.preferences.getString(SessionService::kTokenKey));
    }

    void tokenThatCannotBeStoredIsNotAnnounced() {
        LogCapture log;
        Fixture f(&http);
        // With the save failing, done still runs with the failure text, and the notifier stays
        // unset.
        f.protector.failProtect = true;
        bool done = false;
        QString failure;
        f.links.handleCommandLineArgs({"tessarine://a?token=zz"}, this, [&] { done = true; },
                                      [&](const QString& e) { failure = e; });
        QTRY_VERIFY(done);
        QCOMPARE(failure, QStringLiteral("the token could not be saved"));  // start-up logs it and goes on
        QCOMPARE(f.session.tokenReceivedNotifier().value(), std::nullopt);
        QVERIFY(!log.has("[DeepLinkHandler] Token saved and notifier triggered"));
    }
};

QTEST_GUILESS_MAIN(DeepLinkTest)
#include "tst_deeplink.moc"
