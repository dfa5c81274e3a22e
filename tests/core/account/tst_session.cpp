/*
 * Tests SessionService and ServerService against a LoopbackHttpPeer acting as the backend. It
 * covers parsing users and servers from JSON, the session-check and server-list requests with
 * their headers, query encoding and logs, time limits, and how the token is stored through the
 * fake protector. Each Fixture points SessionService at the peer's URL and builds ServerService on
 * top of it, so both read the same stored token. Tests plant tokens in the preferences directly,
 * either in protected form with storeProtected or in the clear to act as a legacy value.
 */
#include "LogCapture.h"
#include "../http/LoopbackHttpPeer.h"

#include "core/account/ServerService.h"
#include "core/account/SessionService.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "platform/fake/FakeDataProtector.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A parse failure yields a default Json, so bad text reaches fromJson as that value instead of
// stopping the test.
json::Json parsed(const char* text) { return json::parse(std::string_view(text)).value_or(json::Json()); }

// The preference key that holds the stored token.
const QString kKey = SessionService::kTokenKey;

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    ManualScheduler clock;
    HttpClient http{&network, &clock};

    // peer is declared first, so its URL exists when session is built and it outlives both
    // services.
    struct Fixture {
        LoopbackHttpPeer peer;
        MemoryPreferencesStore preferences;
        FakeDataProtector protector;
        SessionService session;
        ServerService servers;

        explicit Fixture(HttpClient* http)
            : session(&preferences, &protector, http, peer.url("").toString()), servers(&session, http) {}

        // Writes exactly what the fake protector would produce, without going through the
        // asynchronous saveToken.
        void storeProtected(const QString& token) { preferences.setString(kKey, FakeDataProtector::encode(token.toUtf8())); }

        // Reads the token through getToken and waits for the answer. A timeout gives nullopt, with
        // the wait's failure reported.
        std::optional<QString> token() {
            std::optional<std::optional<QString>> out;
            session.getToken(&peer, [&](std::optional<QString> t) { out = t; });
            [&] { QTRY_VERIFY(out.has_value()); }();
            return out.value_or(std::nullopt);
        }
    };

private slots:
    void sessionUserFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // With an email present, displayName gives the email rather than the name.
        QTest::newRow("all members") << QByteArray(R"({"id":"u1","name":"Ana","email":"ana@x","image":"a.png"})")
                                     << true << "Ana" << "ana@x";
        // Missing or null name and email give "Unknown" for both name and displayName.
        QTest::newRow("no name") << QByteArray(R"({"id":"u1"})") << true << "Unknown" << "Unknown";
        QTest::newRow("null members") << QByteArray(R"({"name":null,"email":null})") << true << "Unknown" << "Unknown";
        // A member that is present but of the wrong type invalidates the whole user.
        QTest::newRow("numeric id") << QByteArray(R"({"id":5,"name":"Ana"})") << false << "" << "";
        QTest::newRow("numeric name") << QByteArray(R"({"name":7})") << false << "" << "";
        QTest::newRow("not an object") << QByteArray(R"("Ana")") << false << "" << "";
    }
    void sessionUserFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QString error;
        const auto user = SessionUser::fromJson(parsed(json.constData()), &error);
        QCOMPARE(user.has_value(), valid);
        // The error text is filled exactly when no user comes back.
        QCOMPARE(error.isEmpty(), valid);
        if (!valid) return;
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(user->name, name);
        QCOMPARE(user->displayName(), shown);
    }

    void serverFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("connected");
        // %1 marks where extra members are appended after the four required ones.
        const char* base = R"({"id":"s1","name":"Norte","description":"","favourite":true%1})";
        auto with = [&](const char* extra) { return QString::fromLatin1(base).arg(QLatin1String(extra)).toUtf8(); };
        QTest::newRow("required only") << with("") << true << qint64(0);
        // connected is truncated toward zero, so 3.7 gives 3; a missing or null value gives 0.
        QTest::newRow("3.7 players is 3") << with(R"(,"connected":3.7)") << true << qint64(3);
        QTest::newRow("integer players") << with(R"(,"connected":42,"image":"s.png")") << true << qint64(42);
        QTest::newRow("null optional members") << with(R"(,"connected":null,"image":null)") << true << qint64(0);
        // Optional members of the wrong type still reject the server.
        QTest::newRow("players as text") << with(R"(,"connected":"3")") << false << qint64(0);
        QTest::newRow("image as number") << with(R"(,"image":1)") << false << qint64(0);
        // id, name, description and favourite are required, each with its own type.
        QTest::newRow("no favourite") << QByteArray(R"({"id":"s1","name":"N","description":"d"})") << false << qint64(0);
        QTest::newRow("favourite as text") << QByteArray(R"({"id":"s1","name":"N","description":"d","favourite":"true"})")
                                           << false << qint64(0);
        QTest::newRow("numeric id") << QByteArray(R"({"id":1,"name":"N","description":"d","favourite":false})") << false
                                    << qint64(0);
        QTest::newRow("no description") << QByteArray(R"({"id":"s1","name":"N","favourite":false})") << false << qint64(0);
    }
    void serverFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(qint64, connected);
        QString error;
        const auto server = Server::fromJson(parsed(json.constData()), &error);
        QCOMPARE(server.has_value(), valid);
        QCOMPARE(error.isEmpty(), valid);
        if (valid) QCOMPARE(server->connected, connected);
    }

    void checkSession_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QByteArray>("answer");  // empty: nothing listens
        QTest::addColumn<QString>("user");       // empty: no session
        QTest::addColumn<QString>("lastLine");
        const std::optional<QString> tok = QStringLiteral("tok123");
        const QString noSession = "[SessionService] No valid session";
        const QString error = "[SessionService] Error checking session: ";
        // A missing or empty token sends no request and logs "No token stored".
        QTest::newRow("no token") << std::optional<QString>() << httpAnswer(200) << ""
                                  << "[SessionService] No token stored";
        QTest::newRow("empty token") << std::optional<QString>("") << httpAnswer(200) << ""
                                     << "[SessionService] No token stored";
        QTest::newRow("valid") << tok << httpAnswer(200, R"({"user":{"id":"u","name":"Ana"}})") << "Ana"
                               << "[SessionService] Valid session found";
        // A null or missing user, or a 401, means no session rather than an error.
        QTest::newRow("user null") << tok << httpAnswer(200, R"({"user":null})") << "" << noSession;
        QTest::newRow("no user member") << tok << httpAnswer(200, R"({"session":{}})") << "" << noSession;
        QTest::newRow("401") << tok << httpAnswer(401, R"({"user":{"name":"Ana"}})") << "" << noSession;
        // A malformed user, a non-JSON body or a failed connection log an error instead.
        QTest::newRow("malformed user") << tok << httpAnswer(200, R"({"user":{"id":5}})") << "" << error;
        QTest::newRow("not JSON") << tok << httpAnswer(200, "<html>") << "" << error;
        QTest::newRow("connection fails") << tok << QByteArray() << "" << error;
    }
    void checkSession() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QByteArray, answer);
        QFETCH(QString, user);
        QFETCH(QString, lastLine);
        LogCapture log;
        Fixture f(&http);
        if (answer.isEmpty()) f.peer.closeWithoutAnswer = true;
        f.peer.respond = [&](const PeerRequest&) { return answer; };
        // With stored unset, the key is left absent.
        if (stored) f.storeProtected(*stored);

        std::optional<std::optional<SessionUser>> result;
        f.session.checkSession(this, [&](std::optional<SessionUser> u) { result = u; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->has_value(), !user.isEmpty());
        if (!user.isEmpty()) QCOMPARE((*result)->name, user);
        QVERIFY2(log.lines.last().startsWith(lastLine), qPrintable(log.lines.join('\n')));

        // A request is expected only when the stored token is not empty.
        const bool requested = stored && !stored->isEmpty();
        // (a GET whose connection closes unanswered may be sent a second time)
        QCOMPARE(!f.peer.requests.isEmpty(), requested);
        // When the connection closes unanswered, only the fact that a request was sent is checked.
        if (requested && !answer.isEmpty()) {
            // The token travels in the query of /token-session.
            QCOMPARE(f.peer.requests[0].target, QByteArray("/token-session?token=tok123"));
            QVERIFY(log.has("[SessionService] Checking session with token..."));
        }
        // Whatever the answer, the stored token stays.
        QCOMPARE(f.preferences.getString(kKey).has_value(), stored.has_value());
        QVERIFY(log.holding("tok123").isEmpty());
    }

    // Characters of the token cannot change the request, and what the server says
    // back is logged without the token.
    void tokenIsEncodedInTheQueryAndRedactedInLogs() {
        LogCapture log;
        Fixture f(&http);
        // '+', '&', '=' and '#' would each change the query if sent unencoded.
        const QString token = QStringLiteral("a+b&c=d#e");
        f.storeProtected(token);
        // The 500 body echoes the token back; the ServerService error line must not show it.
        f.peer.respond = [](const PeerRequest&) { return httpAnswer(500, "bad token a+b&c=d#e"); };
        // The server list adds a second request, hence two requests below.
        f.servers.getServers(this, [](QList<Server>) {});
        bool done = false;
        f.session.checkSession(this, [&](std::optional<SessionUser>) { done = true; });
        QTRY_VERIFY(done);
        QTRY_COMPARE(f.peer.requests.size(), 2);
        QByteArrayList targets;
        for (const auto& r : f.peer.requests) targets << r.target;
        // Percent-encoding gives '+' as %2B, '&' as %26, '=' as %3D and '#' as %23.
        QVERIFY(targets.contains("/token-session?token=a%2Bb%26c%3Dd%23e"));
        QTRY_VERIFY(log.hasPrefix("[ServerService] Error: "));
        QVERIFY2(log.holding(token).isEmpty(), qPrintable(log.holding(token).join('\n')));
    }

    void getServers_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("lastLine");
        const std::optional<QString> tok = QStringLiteral("tok123");
        const QByteArray two = R"({"servers":[{"id":"b","name":"B","description":"","favourite":false},
                                              {"id":"a","name":"A","description":"x","favourite":true,"connected":2}]})";
        QTest::newRow("no token") << std::optional<QString>() << httpAnswer(200, two) << QStringList()
                                  << "[ServerService] No token available";
        QTest::newRow("two, order kept") << tok << httpAnswer(200, two) << QStringList{"b", "a"}
                                         << "[ServerService] Found 2 servers";
        // Unlike checkSession, an empty stored token still fetches the list.
        QTest::newRow("empty token still asks") << std::optional<QString>("") << httpAnswer(200, two)
                                                << QStringList{"b", "a"} << "[ServerService] Found 2 servers";
        QTest::newRow("empty list") << tok << httpAnswer(200, R"({"servers":[]})") << QStringList()
                                    << "[ServerService] No servers found";
        QTest::newRow("null list") << tok << httpAnswer(200, R"({"servers":null})") << QStringList()
                                   << "[ServerService] No servers found";
        // A single element that lacks favourite fails the whole list.
        QTest::newRow("one bad element") << tok
                                         << httpAnswer(200, R"({"servers":[{"id":"a","name":"A","description":""}]})")
                                         << QStringList() << "[ServerService] Error fetching servers: ";
        QTest::newRow("list of the wrong type") << tok << httpAnswer(200, R"({"servers":"a"})") << QStringList()
                                                << "[ServerService] Error fetching servers: ";
        // A non-2xx status logs the body after "Error: ".
        QTest::newRow("status 500") << tok << httpAnswer(500, "boom") << QStringList() << "[ServerService] Error: boom";
        QTest::newRow("connection fails") << tok << QByteArray() << QStringList()
                                          << "[ServerService] Error fetching servers: ";
    }
    void getServers() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, ids);
        QFETCH(QString, lastLine);
        LogCapture log;
        Fixture f(&http);
        if (answer.isEmpty()) f.peer.closeWithoutAnswer = true;
        f.peer.respond = [&](const PeerRequest&) { return answer; };
        if (stored) f.storeProtected(*stored);

        std::optional<QList<Server>> result;
        f.servers.getServers(this, [&](QList<Server> s) { result = s; });
        QTRY_VERIFY(result.has_value());
        QStringList got;
        for (const Server& s : *result) got << s.id;
        QCOMPARE(got, ids);
        QVERIFY2(log.lines.last().startsWith(lastLine), qPrintable(log.lines.join('\n')));
        if (!stored) {
            // Without a stored token, no connection is made at all.
            QCOMPARE(f.peer.connections, 0);
            return;
        }
        // When the peer closes unanswered, the request itself is not inspected.
        if (answer.isEmpty()) return;
        QCOMPARE(f.peer.requests.size(), 1);
        QCOMPARE(f.peer.requests[0].target, QByteArray("/servers"));
        QCOMPARE(f.peer.requests[0].header("Content-Type"), QByteArray("application/json"));
        // The clear token is sent as a Bearer header.
        QVERIFY(f.peer.rawReceived.contains("Authorization: Bearer " + stored->toUtf8() + "\r\n"));
        QVERIFY(log.has("[ServerService] Fetching servers from: " + f.peer.url("/servers").toString()));
    }

    // A backend that accepts and never answers: each wait ends at its limit in the
    // usual failure (no session, no servers) and its log line.
    void silentBackendEndsAtTheLimit_data() {
        QTest::addColumn<bool>("servers");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("session check") << false << "[SessionService] Error checking session: ";
        QTest::newRow("server list") << true << "[ServerService] Error fetching servers: ";
    }
    void silentBackendEndsAtTheLimit() {
        QFETCH(bool, servers);
        QFETCH(QString, lastLine);
        LogCapture log;
        Fixture f(&http);
        // The peer accepts the request and never answers.
        f.peer.respond = [](const PeerRequest&) { return QByteArray(); };
        f.storeProtected("tok123");
        bool done = false;
        bool empty = false;
        if (servers) {
            // The comma operator sets both flags in a single statement.
            f.servers.getServers(this, [&](QList<Server> s) { done = true, empty = s.isEmpty(); });
        } else {
            f.session.checkSession(this, [&](std::optional<SessionUser> u) { done = true, empty = !u; });
        }
        // The limit timer runs only once the request is out, so the test waits for it before
        // moving the clock.
        QTRY_COMPARE(f.peer.requests.size(), 1);
        // 1 ms short of the 15 s limit. processEvents delivers anything already due before done is
        // checked.
        clock.advance(std::chrono::milliseconds(14999));
        QCoreApplication::processEvents();
        QVERIFY(!done);
        clock.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(done);
        QVERIFY(empty);
        QVERIFY2(log.lines.last().startsWith(lastLine), qPrintable(log.lines.join('\n')));
    }

    void tokenRoundTripIsNeverStoredInTheClear() {
        LogCapture log;
        Fixture f(&http);
        bool saved = false;
        // "Σ" checks that non-ASCII text survives protection and comes back unchanged.
        f.session.saveToken("tok-Σ-123", this, [&](bool ok) { saved = ok; });
        QTRY_VERIFY(saved);
        QVERIFY(log.has("[SessionService] Token saved"));
        const QString stored = f.preferences.getString(kKey).value_or(QString());
        QVERIFY(!stored.isEmpty());
        // The stored form must not contain the token's text.
        QVERIFY(!stored.contains("tok"));
        QCOMPARE(f.token(), std::optional<QString>("tok-Σ-123"));

        f.session.clearToken();
        // clearToken removes the key at once, without any waiting.
        QVERIFY(!f.preferences.getString(kKey));
        QVERIFY(log.has("[SessionService] Token cleared"));
        QCOMPARE(f.token(), std::nullopt);
    }

    void failedProtectionStoresNothing() {
        Fixture f(&http);
        f.storeProtected("old");
        // With protection failing, saveToken reports false and the old protected value stays.
        f.protector.failProtect = true;
        std::optional<bool> saved;
        f.session.saveToken("new-token", this, [&](bool ok) { saved = ok; });
        QTRY_VERIFY(saved.has_value());
        QVERIFY(!*saved);
        QCOMPARE(f.preferences.getString(kKey), std::optional<QString>(FakeDataProtector::encode("old")));
    }

    // A value that does not unprotect was written in the clear by an earlier
    // installation: it is used, and stored protected from then on.
    void legacyClearTokenIsUsedAndProtected() {
        Fixture f(&http);
        // A clear value: getToken returns it and then writes it back protected, which completes
        // later, hence the wait.
        f.preferences.setString(kKey, "legacy-token");
        QCOMPARE(f.token(), std::optional<QString>("legacy-token"));
        QTRY_COMPARE(f.preferences.getString(kKey), std::optional<QString>(FakeDataProtector::encode("legacy-token")));
        // The second read unprotects the value written above.
        QCOMPARE(f.token(), std::optional<QString>("legacy-token"));

        // The check uses it as it was.
        std::optional<std::optional<SessionUser>> user;
        // A legacy value is sent as it stands in the session check, and then protected as well.
        f.preferences.setString(kKey, "legacy-2");
        f.peer.respond = [](const PeerRequest&) { return httpAnswer(200, R"({"user":{"name":"Old"}})"); };
        f.session.checkSession(this, [&](std::optional<SessionUser> u) { user = u; });
        QTRY_VERIFY(user.has_value());
        QCOMPARE(f.peer.requests.last().target, QByteArray("/token-session?token=legacy-2"));
        QTRY_COMPARE(f.preferences.getString(kKey), std::optional<QString>(FakeDataProtector::encode("legacy-2")));
    }

    // When the protection itself is out of reach the stored value is not mistaken
    // for a clear token (which would protect the protected form a second time).
    void unavailableProtectionLeavesTheStoredValueAlone() {
        Fixture f(&http);
        f.storeProtected("tok");
        const auto before = f.preferences.getString(kKey);
        // With protection unavailable, getToken gives nullopt and the stored bytes stay as they
        // were.
        f.protector.unavailable = true;
        QCOMPARE(f.token(), std::nullopt);
        QCoreApplication::processEvents();
        QCOMPARE(f.preferences.getString(kKey), before);
    }

    // The later of two writes wins even when the earlier one finishes last.
    void clearDuringSaveLeavesNothing() {
        Fixture f(&http);
        std::optional<bool> saved;
        // The clear comes right after the save starts; when the protect step finishes later, its
        // write must not bring the key back.
        f.session.saveToken("tok", this, [&](bool ok) { saved = ok; });
        f.session.clearToken();
        QTRY_VERIFY(saved.has_value());
        QVERIFY(!f.preferences.getString(kKey));
    }

    void tokenNotifierTellsOnlyChanges() {
        Fixture f(&http);
        auto& notifier = f.session.tokenReceivedNotifier();
        int told = 0;
        auto sub = notifier.listen(this, [&] { ++told; });
        // Setting the same value twice notifies once: n1, n1, n2 gives 2.
        notifier.set(QStringLiteral("n1"));
        notifier.set(QStringLiteral("n1"));
        notifier.set(QStringLiteral("n2"));
        QCOMPARE(told, 2);
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
