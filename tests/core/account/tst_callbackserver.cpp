/*
 * Tests the local OAuth callback listener end to end by sending raw bytes over TCP with
 * RawHttpClient and checking the status, CORS headers, page title and body of each answer. Each
 * test builds a Fixture that wires an in-memory preferences store and a fake protector into a
 * SessionService; the server stores a received token through it before setting its TokenNotifier.
 * A ManualScheduler shared with HttpClient drives time, so the stop delay, the per-client limit
 * and the overall wait are crossed only by explicit clock.advance calls. Captured logs are checked
 * for wording and for any token text.
 */
#include "LogCapture.h"
#include "RawHttpClient.h"

#include "core/account/OAuthCallbackServer.h"
#include "core/account/SessionService.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "platform/fake/FakeDataProtector.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

class CallbackServerTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    // Shared by every test and moved only by advance(), so the timers of the server and of the
    // HTTP client fire exactly when a test says.
    ManualScheduler clock;
    HttpClient http{&network, &clock};

    // Members are declared in dependency order: preferences and protector outlive session, and
    // notifier and session outlive server, because destruction runs in reverse.
    struct Fixture {
        MemoryPreferencesStore preferences;
        FakeDataProtector protector;
        SessionService session;
        // Starts empty, so value() stays nullopt until the server announces a token.
        OAuthCallbackServer::TokenNotifier notifier{std::nullopt};
        OAuthCallbackServer server;

        // The session backend points at loopback port 1, which these tests never expect to answer.
        // Port 0 makes the system pick a free port, which tests read back with serverPort().
        Fixture(HttpClient* http, Scheduler* clock)
            : session(&preferences, &protector, http, QStringLiteral("http://127.0.0.1:1")),
              server(&notifier, &session, clock, 0) {}

        // Reads the token back through the asynchronous getToken. The outer optional tells "not
        // answered yet" apart from an answer of "no token".
        std::optional<QString> storedToken() {
            std::optional<std::optional<QString>> out;
            session.getToken(nullptr, [&](std::optional<QString> t) { out = t; });
            // QTRY_VERIFY returns from the enclosing function on failure, so it sits in a void
            // lambda; if the wait times out, this function still returns nullopt.
            [&] { QTRY_VERIFY(out.has_value()); }();
            return out.value_or(std::nullopt);
        }
    };

private slots:
    void answers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cors");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("token");  // stored and announced; empty: none
        // The query value is percent-decoded before it is stored: "abc%2B1" becomes "abc+1".
        QTest::newRow("token on /callback") << QByteArray("GET /callback?token=abc%2B1 HTTP/1.1\r\nHost: localhost\r\n\r\n")
                                            << 200 << true << "Login Successful" << "abc+1";
        QTest::newRow("token on /") << QByteArray("GET /?token=abc HTTP/1.1\r\nHost: localhost\r\n\r\n") << 200 << true
                                    << "Login Successful" << "abc";
        // A /callback or / request without a usable token gets a 400 with CORS and an error page;
        // paths the server does not serve get a 404 with neither CORS nor a body.
        QTest::newRow("no query") << QByteArray("GET /callback HTTP/1.1\r\n\r\n") << 400 << true << "Login Error" << "";
        QTest::newRow("empty token") << QByteArray("GET /callback?token=&x=1 HTTP/1.1\r\n\r\n") << 400 << true
                                     << "Login Error" << "";
        QTest::newRow("site icon") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n") << 404 << false << "" << "";
        QTest::newRow("token on another path") << QByteArray("GET /callbackx?token=abc HTTP/1.1\r\n\r\n") << 404
                                               << false << "" << "";
        // %3F is an encoded '?', so the whole text stays in the path and no query is found. The
        // decoded line break is also checked against the log lines below.
        QTest::newRow("encoded query and line break in the path")
            << QByteArray("GET /x%0A%3Ftoken=abc HTTP/1.1\r\n\r\n") << 404 << false << "" << "";
        // OPTIONS gets a 200 with CORS and no body on any path, and never carries a token, even
        // when the target has one.
        QTest::newRow("pre-flight") << QByteArray("OPTIONS /callback HTTP/1.1\r\nOrigin: https://x\r\n\r\n") << 200
                                    << true << "" << "";
        QTest::newRow("pre-flight, any path") << QByteArray("OPTIONS /nope?token=abc HTTP/1.1\r\n\r\n") << 200 << true
                                              << "" << "";
        // Bytes that do not form an HTTP/1 request get a 400 with CORS but no page.
        QTest::newRow("garbage") << QByteArray("G\xff\xfe / \x01\r\n\r\n") << 400 << true << "" << "";
        QTest::newRow("TLS hello, no blank line") << QByteArray::fromHex("16030100c4010000c00303") << 400 << true << ""
                                                  << "";
        QTest::newRow("not HTTP/1") << QByteArray("GET /callback?token=abc SPDY/9\r\n\r\n") << 400 << true << "" << "";
    }
    void answers() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, cors);
        QFETCH(QString, title);
        QFETCH(QString, token);
        LogCapture log;
        Fixture f(&http, &clock);
        // The server must be listening before serverPort() gives a port a client can use.
        QVERIFY(f.server.startListening());

        RawHttpClient client(f.server.serverPort(), request);
        // QTRY_VERIFY spins the event loop, which lets both the server and the client sockets make
        // progress.
        QTRY_VERIFY(client.finished());
        QCOMPARE(client.status, status);
        QCOMPARE(client.hasCors(), cors);
        QCOMPARE(client.title(), title);
        if (!title.isEmpty()) QCOMPARE(client.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        if (title.isEmpty()) QVERIFY(client.body.isEmpty());

        // An empty token column means that neither the notifier nor the store received anything.
        QCOMPARE(f.notifier.value(), token.isEmpty() ? std::nullopt : std::optional<QString>(token));
        QCOMPARE(f.storedToken(), token.isEmpty() ? std::nullopt : std::optional<QString>(token));

        if (token.isEmpty()) {
            // Still serving: a correct request afterwards gets its token through.
            RawHttpClient next(f.server.serverPort(), "GET /callback?token=later HTTP/1.1\r\n\r\n");
            // This also shows that a rejected request does not start the stop timer.
            QTRY_VERIFY(next.finished());
            QCOMPARE(next.status, 200);
            QCOMPARE(f.notifier.value(), std::optional<QString>("later"));
        }
        // After a token the server stops 500 ms later.
        clock.advance(499ms);
        // Every row has now delivered a token, "later" in the tokenless rows, and 499 ms is 1 ms
        // short of the 500 ms stop delay.
        QVERIFY(f.server.isListening());
        clock.advance(1ms);
        QVERIFY(!f.server.isListening());
        QVERIFY(log.has("[OAuthCallbackServer] Stopping server"));
        // holding() returns the captured lines that contain the text, so both tokens must be
        // absent from every line.
        QVERIFY(log.holding("abc").isEmpty());
        QVERIFY(log.holding("later").isEmpty());
        // A line break decoded from a request path must not split a log entry.
        for (const QString& line : log.lines) QVERIFY(!line.contains('\n'));
    }

    // Checks fixed texts of the success page, and of the error page that a bare GET / gets because
    // it has no query.
    void successPageSaysSoInSpanish() {
        Fixture f(&http, &clock);
        QVERIFY(f.server.startListening());
        RawHttpClient client(f.server.serverPort(), "GET /callback?token=t HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(client.finished());
        const QString page = QString::fromUtf8(client.body);
        for (const char* text : {"¡Inicio de sesión exitoso!", "Ya puedes volver a la aplicación Overlay.",
                                 "Esta pestaña se cerrará automáticamente...", "#1a1a2e", "#16213e", "#0f3460",
                                 "window.close()", "2000"}) {
            QVERIFY2(page.contains(QString::fromUtf8(text)), text);
        }
        RawHttpClient error(f.server.serverPort(), "GET / HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(error.finished());
        const QString errorPage = QString::fromUtf8(error.body);
        for (const char* text : {"❌ Error", "#ff5252", "No token provided", "href=\"/\">Try again</a>"}) {
            QVERIFY2(errorPage.contains(QString::fromUtf8(text)), text);
        }
    }

    // A client that never finishes its request does not hold up the browser, and is
    // dropped after its time limit; one that sends too much is refused.
    void slowAndOversizedClientsDoNotBlock() {
        Fixture f(&http, &clock);
        QVERIFY(f.server.startListening());
        // This request never ends its headers, so the server keeps waiting for the rest.
        RawHttpClient slow(f.server.serverPort(), "GET /callback?tok");
        // 9000 padding bytes with no end of headers draw a 431 instead of more reading.
        RawHttpClient flood(f.server.serverPort(), "GET /callback HTTP/1.1\r\nX-Pad: " + QByteArray(9000, 'a'));
        // Only sent(): the slow client must stay unanswered while the others are served.
        QTRY_VERIFY(slow.sent());
        QTRY_VERIFY(flood.finished());
        QCOMPARE(flood.status, 431);

        // The browser is served while the slow connection is still held open.
        RawHttpClient browser(f.server.serverPort(), "GET /callback?token=fast HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(browser.finished());
        QCOMPARE(browser.status, 200);
        QVERIFY(!slow.finished());

        // Once its time limit passes, the slow client is dropped with no status line.
        clock.advance(OAuthCallbackServer::kClientTimeLimit);
        QTRY_VERIFY(slow.finished());
        QCOMPARE(slow.status, 0);
    }

    // At most kMaxConnections clients are held at once: one more is cut off without an
    // answer, and the server serves again once held clients are gone.
    void connectionsAreCapped() {
        Fixture f(&http, &clock);
        QVERIFY(f.server.startListening());
        std::vector<std::unique_ptr<RawHttpClient>> held;
        // Fills every slot with a client that never completes its request.
        for (int i = 0; i < OAuthCallbackServer::kMaxConnections; ++i) {
            held.push_back(std::make_unique<RawHttpClient>(f.server.serverPort(), "GET /callback?tok"));
            // Waiting for each send makes sure the server has accepted the connection before the
            // next one opens.
            QTRY_VERIFY(held.back()->sent());
        }
        // One connection over the cap is closed unanswered, and its token never reaches the
        // notifier.
        RawHttpClient extra(f.server.serverPort(), "GET /callback?token=extra HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(extra.finished());
        QCOMPARE(extra.status, 0);
        QCOMPARE(f.notifier.value(), std::nullopt);
        for (const auto& client : held) QVERIFY(!client->finished());

        // When the limit passes, all held clients are dropped, which frees their slots.
        clock.advance(OAuthCallbackServer::kClientTimeLimit);
        for (const auto& client : held) QTRY_VERIFY(client->finished());
        RawHttpClient browser(f.server.serverPort(), "GET /callback?token=fast HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(browser.finished());
        QCOMPARE(browser.status, 200);
    }

    // Requests are handled one at a time: a second request waits while the token of
    // the first is being stored.
    void requestsAreServedOneAtATime() {
        LogCapture log;
        Fixture f(&http, &clock);
        // holdProtect keeps the fake protector from finishing until releaseHeld(), so saving the
        // first token stays pending.
        f.protector.holdProtect = true;
        QVERIFY(f.server.startListening());
        RawHttpClient first(f.server.serverPort(), "GET /callback?token=one HTTP/1.1\r\n\r\n");
        // Waiting for this line puts the first request in the middle of its save before the second
        // connects.
        QTRY_VERIFY(log.has("[OAuthCallbackServer] Token received"));
        RawHttpClient second(f.server.serverPort(), "OPTIONS /callback HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(second.sent());
        QVERIFY(!first.finished() && !second.finished());
        QCOMPARE(f.notifier.value(), std::nullopt);  // told only once stored

        // Releasing lets the save finish; the server then answers the first request, sets the
        // notifier and takes up the second.
        f.protector.releaseHeld();
        QTRY_VERIFY(first.finished() && second.finished());
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        QCOMPARE(f.notifier.value(), std::optional<QString>("one"));
        // The second request was taken up only after the first token was stored.
        QCOMPARE(log.lines.count("[OAuthCallbackServer] Received request: /callback"), 2);
        // The second "Received request" line comes after "Token saved", which shows the second
        // request waited.
        QVERIFY(log.lines.lastIndexOf("[OAuthCallbackServer] Received request: /callback") >
                log.lines.indexOf("[SessionService] Token saved"));
    }

    void tokenThatCannotBeStoredIsNotAnnounced() {
        Fixture f(&http, &clock);
        // With a failing save, the connection closes without an answer. No token was taken, so no
        // stop is scheduled, and the server still listens a second later.
        f.protector.failProtect = true;
        QVERIFY(f.server.startListening());
        RawHttpClient client(f.server.serverPort(), "GET /callback?token=abc HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(client.finished());
        QCOMPARE(client.status, 0);
        QCOMPARE(f.notifier.value(), std::nullopt);
        clock.advance(1s);
        QVERIFY(f.server.isListening());
    }

    void givesUpAfterFiveMinutes() {
        LogCapture log;
        Fixture f(&http, &clock);
        QVERIFY(f.server.startListening());
        // At kWaitLimit the timeout is only logged; the server stops 500 ms later, as it does
        // after a token.
        clock.advance(OAuthCallbackServer::kWaitLimit - 1ms);
        QVERIFY(!log.has("[OAuthCallbackServer] Timeout reached"));
        clock.advance(1ms);
        QVERIFY(log.has("[OAuthCallbackServer] Timeout reached"));
        QVERIFY(f.server.isListening());
        clock.advance(500ms);
        QVERIFY(!f.server.isListening());
        QCOMPARE(f.notifier.value(), std::nullopt);
    }

    void restartAndStop() {
        LogCapture log;
        Fixture f(&http, &clock);
        QVERIFY(f.server.startListening());
        // A second start stops the running listener, logs it and listens again.
        QVERIFY(f.server.startListening());  // stops the first
        QVERIFY(log.has("[OAuthCallbackServer] Stopping server"));
        QVERIFY(f.server.isListening());
        f.server.stop();
        QVERIFY(!f.server.isListening());
        // After stop() a full kWaitLimit passes without a timeout, so stop() also cancels the wait
        // timer.
        clock.advance(OAuthCallbackServer::kWaitLimit);
        QVERIFY(!log.has("[OAuthCallbackServer] Timeout reached"));
    }

    void takenPortIsReported() {
        // Holding the port first makes startListening fail. The server has no notifier and an
        // empty backend URL because nothing is ever received.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        LogCapture log;
        MemoryPreferencesStore preferences;
        FakeDataProtector protector;
        SessionService session(&preferences, &protector, &http, QString());
        OAuthCallbackServer server(nullptr, &session, &clock, squatter.serverPort());
        QVERIFY(!server.startListening());
        QVERIFY(log.hasPrefix("[OAuthCallbackServer] Failed to start server: "));
        QVERIFY(!server.isListening());
    }

    void listensOnLoopbackPort18923ByDefault() {
        // The callback URL must name the same port as kPort.
        QCOMPARE(OAuthCallbackServer::kPort, quint16(18923));
        QCOMPARE(OAuthCallbackServer::kCallbackUrl, QStringLiteral("http://localhost:18923/callback"));
    }
};

// Runs the tests without a GUI application. The moc include is needed because Q_OBJECT is declared
// in this .cpp.
QTEST_GUILESS_MAIN(CallbackServerTest)
#include "tst_callbackserver.moc"
