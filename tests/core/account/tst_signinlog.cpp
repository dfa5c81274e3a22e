// A whole browser sign-in and a deep-link start, then the log is searched for the
// token: no line may hold any part of it.

#include "LogCapture.h"
#include "RawHttpClient.h"
#include "../http/LoopbackHttpPeer.h"

#include "core/account/DeepLinkService.h"
#include "core/account/OAuthCallbackServer.h"
#include "core/account/ServerService.h"
#include "core/account/SessionService.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "platform/fake/FakeDataProtector.h"
#include "platform/fake/FakeDeepLinkSource.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

namespace {

// Every piece of `token` at least `piece` characters long.
QStringList piecesOf(const QString& token, int piece) {
    QStringList out;
    // Slides a window of fixed width one character at a time, so "abcdefgh" with piece 6 gives
    // "abcdef", "bcdefg" and "cdefgh". A token shorter than piece gives an empty list, and its
    // check below then passes trivially.
    for (int i = 0; i + piece <= token.size(); ++i) out << token.mid(i, piece);
    return out;
}

}  // namespace

class SignInLogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString logPath;

    QNetworkAccessManager network;
    ManualScheduler clock;
    // Members are built in declaration order, so network and clock must be declared above http,
    // which takes their addresses.
    HttpClient http{&network, &clock};

    // The backend: a session check that knows the token, a server list, and error
    // answers that echo what they were sent (as careless servers do).
    LoopbackHttpPeer backend;
    MemoryPreferencesStore preferences;
    FakeDataProtector protector;
    FakeDeepLinkSource source;
    // Created in initTestCase once the backend's responder is set. Members are destroyed in
    // reverse order, so links and servers go before the session they hold a raw pointer to.
    std::unique_ptr<SessionService> session;
    std::unique_ptr<ServerService> servers;
    std::unique_ptr<DeepLinkService> links;

    // Runs the signed-in path with whatever token the session now holds. The session check hits
    // the 200 branch. The server list hits the 401 echo, so an empty list is expected, and the
    // last request's Authorization header must end in the token.
    void signedInFlow(const QString& token) {
        // The outer optional tells "callback not yet run" from "run with no user", so QTRY_VERIFY
        // can wait on the first and QVERIFY check the second.
        std::optional<std::optional<SessionUser>> user;
        session->checkSession(this, [&](std::optional<SessionUser> u) { user = u; });
        QTRY_VERIFY(user.has_value());
        QVERIFY(user->has_value());
        std::optional<QList<Server>> list;
        servers->getServers(this, [&](QList<Server> s) { list = s; });
        QTRY_VERIFY(list.has_value());
        QCOMPARE(list->size(), 0);  // the echoing error answer
        QVERIFY(backend.requests.last().header("Authorization").endsWith(token.toUtf8()));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        logPath = dir.filePath("logs.txt");
        Logger::setLogFilePath(logPath);
        // The session check succeeds and echoes its own target, which may carry the token. Any
        // other path gets a 401 whose body holds both the Authorization header and the target, so
        // unmasked error text would carry the token into the log.
        backend.respond = [](const PeerRequest& r) {
            if (r.target.startsWith("/token-session")) {
                return httpAnswer(200, "{\"user\":{\"id\":\"u1\",\"name\":\"Ana\"},\"echo\":\"" + r.target + "\"}");
            }
            return httpAnswer(401, "rejected: " + r.header("Authorization") + " " + r.target);
        };
        session = std::make_unique<SessionService>(&preferences, &protector, &http, backend.url("").toString());
        servers = std::make_unique<ServerService>(session.get(), &http);
        links = std::make_unique<DeepLinkService>(session.get(), &source);
    }

    void tokenNeverReachesTheLog() {
        LogCapture log;
        const QString viaBrowser = QStringLiteral("Br0wserT0ken-xq7PzL2m");
        const QString viaLink = QStringLiteral("L1nkT0ken-Wv9RkD4s");
        const QString viaStartLink = QStringLiteral("St4rtT0ken-Jh3NcY8e");

        // Browser sign-in through the loopback callback.
        OAuthCallbackServer server(&session->tokenReceivedNotifier(), session.get(), &clock, 0);
        QVERIFY(server.startListening());
        // The token also travels on a path other than /callback, so the stray request must stay
        // out of the log too.
        RawHttpClient favicon(server.serverPort(), "GET /favicon.ico?token=" + viaBrowser.toUtf8() + " HTTP/1.1\r\n\r\n");
        RawHttpClient browser(server.serverPort(),
                              "GET /callback?token=" + viaBrowser.toUtf8() + "&state=x HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QTRY_VERIFY(browser.finished() && favicon.finished());
        QCOMPARE(browser.status, 200);
        QCOMPARE(session->tokenReceivedNotifier().value(), std::optional<QString>(viaBrowser));
        // Lets the manual clock run the server's scheduled stop, after which it no longer listens.
        clock.advance(500ms);
        QVERIFY(!server.isListening());
        signedInFlow(viaBrowser);

        // Start-up with a deep link, then one from the platform facility.
        source.startLink = "tessarine://auth/callback?token=" + viaStartLink;
        bool started = false;
        links->initialize(this, [&] { started = true; });
        QTRY_VERIFY(started);
        bool handled = false;
        // The first argument is the program path; only the second carries a link, and its token
        // must end up in the notifier.
        links->handleCommandLineArgs({"/opt/kaleidra/overlay", "tessarine://auth?token=" + viaLink}, this,
                                     [&] { handled = true; });
        QTRY_VERIFY(handled);
        QCOMPARE(session->tokenReceivedNotifier().value(), std::optional<QString>(viaLink));
        signedInFlow(viaLink);

        // A clear token of an earlier installation is checked and stored protected.
        preferences.setString(SessionService::kTokenKey, viaStartLink);
        signedInFlow(viaStartLink);

        Logger::flush();  // the file is written on the logger's own thread
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // These known lines prove the log was written, so the absence of token pieces below does
        // not just come from an empty log. The third shows the header masked.
        QVERIFY(written.contains("[OAuthCallbackServer] Token received"));
        QVERIFY(written.contains("[DeepLinkHandler] Token saved and notifier triggered"));
        QVERIFY(written.contains("[ServerService] Error: rejected: Bearer *** /servers"));
        QVERIFY(log.lines.size() > 20);
        // With pieces of 6, the 21-character browser token gives 16 pieces. Any six consecutive
        // characters found in the file or in the captured lines fail the test.
        for (const QString& token : {viaBrowser, viaLink, viaStartLink}) {
            for (const QString& piece : piecesOf(token, 6)) {
                QVERIFY2(!written.contains(piece), qPrintable(piece + " in the log file"));
                QVERIFY2(log.holding(piece).isEmpty(), qPrintable(log.holding(piece).join('\n')));
            }
        }
    }
};

QTEST_GUILESS_MAIN(SignInLogTest)
#include "tst_signinlog.moc"
