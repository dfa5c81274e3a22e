// The HTTP side: request parsing limits, the public endpoints, the browser
// sign-in, reports, voice tokens, the admin API's door and HTTP robustness.
#include "HttpRequestParser.h"
#include "InProcessServer.h"
#include "LiveKitToken.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using namespace kaleidra::devserver;
using json::Json;
using namespace std::chrono_literals;

namespace {

// Reads the member `name` of `j` as text through a one-element path, which keeps the assertions
// below short.
QString str(const Json& j, const char* name) { return json::readString(j, {name}); }
// Authorization value carrying ana's sign-in token, the same token that the token-session rows
// pass in the query string.
const QByteArray kAna = "Bearer tok-ana";

// A raw connection, waited on through the event loop (the server runs in this thread).
struct RawHttp {
    // The socket to the server, plus every byte read from it so far, kept together so a check can
    // see the whole answer after it arrived over several readyRead signals.
    QTcpSocket socket;
    QByteArray received;
    // Connects to the loopback port and runs the event loop for up to 10 s until `connected`
    // fires. Waiting through the spy matters because the server runs in this same thread and only
    // makes progress while the loop turns.
    bool open(quint16 port) {
        QSignalSpy connected(&socket, &QTcpSocket::connected);
        socket.connectToHost(QHostAddress::LocalHost, port);
        return connected.wait(10000);
    }
    // Reads until the peer closes or `enough` holds.
    bool readUntil(const std::function<bool()>& enough) {
        // The spy is created before the loop, so a readyRead that fires during an earlier readAll
        // is still counted by the next wait.
        QSignalSpy readable(&socket, &QTcpSocket::readyRead);
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        // Stops as soon as `enough` holds or the socket leaves ConnectedState. It only waits when
        // nothing is buffered, and ten silent seconds end the read with false.
        while (!enough() && socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.bytesAvailable() == 0 && !readable.wait(10000)) return false;
            received += socket.readAll();
        }
        // A last readAll picks up bytes that were still buffered when the peer closed, and
        // `enough` is then checked once more against the full answer.
        received += socket.readAll();
        return enough();
    }
    // Waits, 10 s at a time, until the socket is fully unconnected, and returns false if no
    // disconnect comes. Whatever the server wrote before closing stays in `received`, so a refusal
    // status can still be checked.
    bool closedByPeer() {
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        while (socket.state() != QAbstractSocket::UnconnectedState) {
            if (!closed.wait(10000)) return false;
        }
        received += socket.readAll();
        return true;
    }
};

}  // namespace

// Each slot builds its own InProcessServer, so nothing carries over between slots or data rows.
// Slots ending in _data supply the rows for the slot of the same name.
class DevServerHttpTest : public QObject {
    Q_OBJECT

private slots:
    // Each input is split on '|' and fed piece by piece. `requests` counts the requests that came
    // out Ready, `error` is the status expected once the parser fails (0 if it never fails), and
    // `lastBody` is the body of the last complete request.
    void parserLimitsAndFraming_data() {
        QTest::addColumn<QByteArray>("input");  // '|' marks where the bytes arrive in pieces
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("lastBody");
        QTest::newRow("whole") << QByteArray("GET /health HTTP/1.1\r\nHost: a\r\n\r\n") << 1 << 0 << QByteArray();
        // The splits fall inside the path, inside the version and between the two final CRLFs, so
        // the parser must keep a partial head until the blank line arrives.
        QTest::newRow("head in pieces") << QByteArray("GET /hea|lth HT|TP/1.1\r\nHost: a\r\n|\r\n") << 1 << 0 << QByteArray();
        QTest::newRow("body in pieces") << QByteArray("POST /r HTTP/1.1\r\nContent-Length: 5\r\n\r\nab|cde") << 1 << 0 << QByteArray("abcde");
        // Two requests in one piece; both must come out of a single feed, and the second body "hi"
        // ends up as lastBody.
        QTest::newRow("pipelined") << QByteArray("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi")
                                   << 2 << 0 << QByteArray("hi");
        // 20000 header bytes are more than the 16384-byte head cap set in parserLimitsAndFraming,
        // so the answer is 431 even though the head does end.
        QTest::newRow("head too large") << "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n" << 0 << 431 << QByteArray();
        // The head never ends, so the 431 must come from counting the bytes gathered so far, not
        // from waiting for the blank line.
        QTest::newRow("endless head") << "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') << 0 << 431 << QByteArray();
        // A declared length of 2000000 is more than the 1048576-byte body cap, so the request
        // fails with 413 before any body bytes arrive.
        QTest::newRow("body too large") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n") << 0 << 413 << QByteArray();
        QTest::newRow("chunked upload") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 0 << 501 << QByteArray();
        QTest::newRow("other version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 0 << 505 << QByteArray();
        QTest::newRow("not a request line") << QByteArray("HELLO\r\n\r\n") << 0 << 400 << QByteArray();
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n\r\n") << 0 << 400 << QByteArray();
        QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : a\r\n\r\n") << 0 << 400 << QByteArray();
        // Two Content-Length headers that disagree fail with 400; the parser does not pick one of
        // them.
        QTest::newRow("lengths disagree") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                          << 0 << 400 << QByteArray();
        QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 0 << 400 << QByteArray();
    }

    void parserLimitsAndFraming() {
        QFETCH(QByteArray, input);
        QFETCH(int, requests);
        QFETCH(int, error);
        QFETCH(QByteArray, lastBody);
        // Given the rows, the first value is the head cap (16384) and the second the body cap
        // (1048576).
        HttpRequestParser parser({16 * 1024, 1024 * 1024});
        int got = 0;
        HttpRequest last;
        // Starts as NeedMore, so an input that never completes or fails a request leaves the
        // expected error at 0.
        HttpRequestParser::Status status = HttpRequestParser::Status::NeedMore;
        // The parser is drained after every piece, because one piece can finish several pipelined
        // requests.
        for (const QByteArray& piece : input.split('|')) {
            parser.feed(piece);
            HttpRequest request;
            while ((status = parser.next(request)) == HttpRequestParser::Status::Ready) {
                ++got;
                last = request;
            }
            // After a failure the remaining pieces are not fed.
            if (status == HttpRequestParser::Status::Failed) break;
        }
        QCOMPARE(got, requests);
        // errorStatus is read only when the last status was Failed; otherwise 0 is compared with
        // the row's 0.
        QCOMPARE(status == HttpRequestParser::Status::Failed ? parser.errorStatus() : 0, error);
        if (requests > 0) QCOMPARE(last.body, lastBody);
    }

    // HTTP/1.1 keeps the connection open unless it says Connection: close, and HTTP/1.0 closes it
    // unless it says Keep-Alive.
    void connectionPersistence_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("1.1 default") << QByteArray("GET / HTTP/1.1") << true;
        QTest::newRow("1.1 close") << QByteArray("GET / HTTP/1.1\r\nConnection: close") << false;
        QTest::newRow("1.0 default") << QByteArray("GET / HTTP/1.0") << false;
        QTest::newRow("1.0 keep-alive") << QByteArray("GET / HTTP/1.0\r\nConnection: Keep-Alive") << true;
    }

    void connectionPersistence() {
        QFETCH(QByteArray, head);
        QFETCH(bool, keepAlive);
        // The head is given without its closing blank line.
        const auto request = HttpRequestParser::parseHead(head, nullptr);
        QVERIFY(request);
        QCOMPARE(request->keepAlive, keepAlive);
    }

    // `value` has three cases: empty means the member must be absent or null, "*" means present
    // with non-empty text, and anything else means exactly that text.
    void publicEndpoints_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("member");  // a member of the JSON answer ...
        QTest::addColumn<QString>("value");   // ... and its text ("*": any non-empty)
        QTest::newRow("health") << QByteArray("GET") << "/health" << QByteArray() << 200 << "status" << "ok";
        QTest::newRow("session") << QByteArray("GET") << "/token-session?token=tok-ana" << QByteArray() << 200 << "user" << "*";
        // A bad token still gets a JSON object, just without a user.
        QTest::newRow("session, bad token") << QByteArray("GET") << "/token-session?token=tok-x" << QByteArray() << 401 << "user" << "";
        QTest::newRow("session, no token") << QByteArray("GET") << "/token-session" << QByteArray() << 401 << "user" << "";
        QTest::newRow("servers") << QByteArray("GET") << "/servers" << kAna << 200 << "servers" << "*";
        QTest::newRow("servers, no bearer") << QByteArray("GET") << "/servers" << QByteArray() << 401 << "error" << "*";
        // "Bearer " with nothing after it counts as no bearer at all and gets 401.
        QTest::newRow("servers, empty bearer") << QByteArray("GET") << "/servers" << QByteArray("Bearer ") << 401 << "error" << "*";
        QTest::newRow("version") << QByteArray("GET") << "/api/version" << QByteArray() << 200 << "version" << "0.3.1";
        QTest::newRow("voice token, no bearer") << QByteArray("GET") << "/api/livekit/token?sceneId=s" << QByteArray() << 401 << "error" << "*";
        // A fresh server has not placed ana in scene-000001, so her valid token gets 403 rather
        // than 401.
        QTest::newRow("voice token, not in scene") << QByteArray("GET") << "/api/livekit/token?sceneId=scene-000001" << kAna << 403 << "error" << "*";
        QTest::newRow("avatars") << QByteArray("GET") << "/thumbnails/v1/users/avatar-headshot?userIds=7,8&size=150x150&format=Png&isCircular=false"
                                 << QByteArray() << 200 << "data" << "*";
        QTest::newRow("avatars, bad ids") << QByteArray("GET") << "/thumbnails/v1/users/avatar-headshot?userIds=x" << QByteArray() << 400 << "errors" << "*";
        QTest::newRow("unknown path") << QByteArray("GET") << "/nada" << QByteArray() << 404 << "error" << "*";
        // A path that climbs out of /static gets 404, and so does the same climb written with
        // percent-encoded dots in the next row.
        QTest::newRow("picture outside the folder") << QByteArray("GET") << "/static/../DevConfig.cpp" << QByteArray() << 404 << "error" << "*";
        QTest::newRow("encoded climb") << QByteArray("GET") << "/static/teams/%2e%2e/%2e%2e/default-config.json" << QByteArray() << 404 << "error" << "*";
        // A known path with the wrong method gets 405, which tells it apart from the 404 of an
        // unknown path.
        QTest::newRow("wrong method") << QByteArray("DELETE") << "/health" << QByteArray() << 405 << "error" << "*";
        QTest::newRow("report by GET") << QByteArray("GET") << "/api/reports" << kAna << 405 << "error" << "*";
    }

    void publicEndpoints() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, member);
        QFETCH(QString, value);
        InProcessServer s;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The header is added only when the row's value is not null. QByteArray() is null, while
        // "Bearer " is sent exactly as written.
        if (!authorization.isNull()) headers.append({"Authorization", authorization});
        const auto answer = s.http(method, path, {}, headers);
        QCOMPARE(answer.status, status);
        const Json body = answer.json();
        // If the body is not an object, the raw body is shown in the failure message.
        QVERIFY2(body.is_object(), answer.body.constData());
        const Json* found = json::member(body, {json::toStd(member)});
        if (value.isEmpty()) {
            QVERIFY(!found);  // absent or null
        } else if (value == QLatin1String("*")) {
            QVERIFY(found && !json::textOf(*found).isEmpty());
        } else {
            QCOMPARE(json::textOf(*found), value);
        }
    }

    // The base is the server's root URL with an empty path, and every address in a record must
    // start with it.
    void recordsCarryAbsoluteAddresses() {
        InProcessServer s;
        const QString base = s.url(QString()).toString();
        const Json servers = json::readArray(s.http("GET", "/servers", {}, {{"Authorization", kAna}}).json(), {"servers"});
        // The fixture seeds two servers; only the first has an image configured.
        QCOMPARE(servers.size(), size_t(2));
        QCOMPARE(str(servers[0], "image"), base + "/static/servers/principal.png");
        QVERIFY(!json::member(servers[1], {"image"}));  // none configured: none sent
        QCOMPARE(json::readInt(servers[0], {"connected"}), 5);
        // Signing ana in over the WebSocket should raise the first server's connected count by
        // one.
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        const Json again = json::readArray(s.http("GET", "/servers", {}, {{"Authorization", kAna}}).json(), {"servers"});
        QCOMPARE(json::readInt(again[0], {"connected"}), 6);  // the seeded count plus those signed in

        const Json user = json::readObject(s.http("GET", "/token-session?token=tok-ana").json(), {"user"});
        QCOMPARE(str(user, "name"), QStringLiteral("ana"));
        QVERIFY(!json::member(user, {"email"}));  // no e-mail seeded: none sent
        const QString image = str(user, "image");
        QVERIFY(image.startsWith(base + "/static/avatars/"));
        // Only the path of the absolute address is requested; the body must start with the PNG
        // signature bytes.
        const auto picture = s.http("GET", QUrl(image).path());
        QCOMPARE(picture.status, 200);
        QVERIFY(picture.body.startsWith("\x89PNG"));

        const Json version = s.http("GET", "/api/version").json();
        const QString installer = str(json::readObject(version, {"windows"}), "url");
        const auto download = s.http("GET", installer);
        QCOMPARE(download.status, 200);
        // The installer is 262144 bytes (256 KiB).
        QCOMPARE(download.body.size(), 262144);
    }

    void signInReturnsOnlyToThisMachine_data() {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the program's callback") << "http://localhost:18923/callback" << true;
        QTest::newRow("loopback with a query") << "http://127.0.0.1:5000/cb?state=xyz" << true;
        QTest::newRow("IPv6 loopback") << "http://[::1]:18923/" << true;
        QTest::newRow("another host") << "https://evil.example/cb" << false;
        // A host that merely starts with "localhost" is refused.
        QTest::newRow("lookalike host") << "http://localhost.evil.example/cb" << false;
        // User info in front of localhost is refused, even though the host itself is loopback.
        QTest::newRow("user info") << "http://evil@localhost:18923/callback" << false;
        QTest::newRow("other scheme") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "/callback" << false;
        QTest::newRow("missing") << "" << false;
    }

    void signInReturnsOnlyToThisMachine() {
        QFETCH(QString, callback);
        QFETCH(bool, accepted);
        InProcessServer s;
        // The whole callback is percent-encoded, so its own ':', '?' and '&' reach the server as
        // one query value.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(callback));
        const auto page = s.http("GET", "/login?callbackURL=" + encoded);
        // The sign-in page answers 200 for an accepted callback and 400 otherwise.
        QCOMPARE(page.status, accepted ? 200 : 400);

        QNetworkAccessManager network;  // without following redirects
        // Choosing account u-bea should redirect with bea's token, tok-bea.
        QNetworkRequest request(s.url("/login/select?account=u-bea&callbackURL=" + encoded));
        // With manual redirects the 302 and its Location header come back to the test instead of
        // being followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Waiting runs the event loop, which is also what lets the in-process server answer.
        QVERIFY(finished.wait(10000));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
        // The status and Location are copied before the reply is scheduled for deletion.
        reply->deleteLater();
        if (!accepted) {
            QCOMPARE(status, 400);
            QVERIFY(location.isEmpty());
            return;
        }
        QCOMPARE(status, 302);
        // The redirect keeps the callback's host and path, adds the token and keeps any query the
        // callback already had, such as state=xyz.
        QCOMPARE(QUrlQuery(location).queryItemValue("token"), QStringLiteral("tok-bea"));
        QCOMPARE(location.host(), QUrl(callback).host());
        QCOMPARE(location.path(), QUrl(callback).path());
        if (callback.contains("state=")) QCOMPARE(QUrlQuery(location).queryItemValue("state"), QStringLiteral("xyz"));
    }

    void signInPageListsAccountsAndEscapesWhatItEchoes() {
        InProcessServer s;
        auto get = [&](const QString& callback) {
            return s.http("GET", "/login?callbackURL=" + QString::fromLatin1(QUrl::toPercentEncoding(callback)));
        };
        // A callback carrying markup in its query is refused with 400, and the refusal does not
        // echo the script tag back.
        const auto hostile = get("http://localhost:18923/callback?x=\"><script>alert(1)</script>");
        QCOMPARE(hostile.status, 400);
        QVERIFY(!hostile.body.contains("<script>"));

        const auto page = get("http://localhost:18923/callback?a=1&b=2");
        QCOMPARE(page.status, 200);
        const QString html = QString::fromUtf8(page.body);
        // An accepted callback is echoed in the text with '&' escaped as &amp;, and fully
        // percent-encoded inside the account links.
        QVERIFY(html.contains("callback?a=1&amp;b=2"));
        QVERIFY(html.contains("callbackURL=http%3A%2F%2Flocalhost%3A18923%2Fcallback%3Fa%3D1%26b%3D2"));
        // Each demo account gets its own "Entrar como" entry, and accounts that are banned or out
        // of the game are labelled.
        for (const char* name : {"ana", "gabriel", "ines"}) QVERIFY(html.contains(QStringLiteral("Entrar como %1").arg(name)));
        QVERIFY(html.contains("Baneo global"));
        QVERIFY(html.contains("Baneado en Norte"));
        QVERIFY(html.contains("Fuera del juego"));
        // An unknown account gets 404 even with an acceptable callback.
        QCOMPARE(s.http("GET", "/login/select?account=nadie&callbackURL=http%3A%2F%2Flocalhost%2F").status, 404);
    }

    void reportsAreCheckedAndLimited_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The only row with serverId and a messageContext entry; it is accepted with 201.
        QTest::newRow("accepted") << QByteArray(R"({"serverId":"norte","reportedUserId":"u-bea","reason":"Insultos","messageContext":[{"author":"bea","text":"...","timestamp":"2025-01-01T10:00:00"}]})") << 201;
        // A reason made only of spaces counts as blank.
        QTest::newRow("blank reason") << QByteArray(R"({"reportedUserId":"u-bea","reason":"  "})") << 400;
        QTest::newRow("no one reported") << QByteArray(R"({"reason":"x"})") << 400;
        // The bearer is ana's, so reporting u-ana means reporting oneself.
        QTest::newRow("oneself") << QByteArray(R"({"reportedUserId":"u-ana","reason":"x"})") << 400;
        // A well-formed report about a user who does not exist gets 404, not 400.
        QTest::newRow("unknown user") << QByteArray(R"({"reportedUserId":"u-nadie","reason":"x"})") << 404;
        // messageContext must be a list; an object is refused.
        QTest::newRow("context not a list") << QByteArray(R"({"reportedUserId":"u-bea","reason":"x","messageContext":{}})") << 400;
        QTest::newRow("not JSON") << QByteArray("reason=x") << 400;
    }

    void reportsAreCheckedAndLimited() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // The limit is two reports per 60000 ms. Each row posts only once, so the limit is never
        // reached here.
        InProcessServer s(Json{{"reportLimit", {{"maxReports", 2}, {"windowMs", 60000}}}});
        const auto answer = s.http("POST", "/api/reports", body, {{"Authorization", kAna}});
        QCOMPARE(answer.status, status);
        // Every refusal says why, in a form the program shows.
        if (status != 201) QVERIFY(!str(answer.json(), "error").isEmpty());
        // Every row, even one with an invalid body, gets 401 without a bearer, so a missing
        // sign-in is reported before any body problem.
        QCOMPARE(s.http("POST", "/api/reports", body, {}).status, 401);
    }

    void tooManyReportsAreRefusedForAWhile() {
        InProcessServer s(Json{{"reportLimit", {{"maxReports", 2}, {"windowMs", 60000}}}});
        const QByteArray body = R"({"serverId":"norte","reportedUserId":"u-bea","reason":"Spam","messageContext":[]})";
        const QList<QPair<QByteArray, QByteArray>> auth{{"Authorization", kAna}};
        QCOMPARE(s.http("POST", "/api/reports", body, auth).status, 201);
        QCOMPARE(s.http("POST", "/api/reports", body, auth).status, 201);
        const auto third = s.http("POST", "/api/reports", body, auth);
        // The third report inside the 60000 ms window goes over maxReports 2.
        QCOMPARE(third.status, 429);
        QVERIFY(!str(third.json(), "error").isEmpty());
        // Another reporter is not held back.
        QCOMPARE(s.http("POST", "/api/reports", QByteArray(body).replace("u-bea", "u-ana"), {{"Authorization", "Bearer tok-bea"}}).status, 201);
        // Moving the fake clock a full window ahead lets ana's earlier reports fall out of the
        // count, so her next report is accepted.
        s.clock().advance(60000ms);
        QCOMPARE(s.http("POST", "/api/reports", R"({"reportedUserId":"u-bea","reason":"Otra vez"})", auth).status, 201);
        // Four reports are stored: ana's two, bea's one and ana's report after the window. The
        // refused third is not stored.
        const Json stored = s.admin("/admin/reports", QByteArray()).json();
        QCOMPARE(stored.size(), size_t(4));
        // The first entry is ana's first "Spam" report, not her later "Otra vez", so the list
        // starts with the oldest report.
        QCOMPARE(str(stored[0], "reporterId"), QStringLiteral("u-ana"));
        QCOMPARE(str(stored[0], "reason"), QStringLiteral("Spam"));
    }

    void appReports_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray good = R"({"title":"Se cierra","description":"Al abrir la radio","images":[]})";
        QTest::newRow("bearer") << QByteArray("Authorization") << kAna << good << 200;
        // The token is also accepted from the better-auth.session_token cookie when other cookies
        // come before it.
        QTest::newRow("cookie") << QByteArray("Cookie") << QByteArray("a=b; better-auth.session_token=tok-ana") << good << 200;
        QTest::newRow("no token") << QByteArray("Authorization") << QByteArray("Bearer ") << good << 401;
        QTest::newRow("no title") << QByteArray("Authorization") << kAna << QByteArray(R"({"title":"","description":"d","images":[]})") << 400;
        // Every entry in images must be text; a number is refused.
        QTest::newRow("images not text") << QByteArray("Authorization") << kAna << QByteArray(R"({"title":"t","description":"d","images":[1]})") << 400;
    }

    void appReports() {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        InProcessServer s;
        QCOMPARE(s.http("POST", "/api/app-reports", body, {{header, value}}).status, status);
    }

    void voiceTokenForOnesOwnScene() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        // The first scene in ana's own state is one she belongs to, which is why the token request
        // below must succeed.
        ana->send("server:get_state");
        const QString scene = str(json::readArray(*ana->take("server:state"), {"scenes"})[0], "id");
        const auto answer = s.http("GET", "/api/livekit/token?sceneId=" + scene, {}, {{"Authorization", kAna}});
        QCOMPARE(answer.status, 200);
        const Json body = answer.json();
        // No "livekit"."url" configured: the devserver's own room server.
        QCOMPARE(str(body, "wsUrl"), QStringLiteral("ws://127.0.0.1:%1").arg(s.server().port()));
        // The token must verify with the fixture's secret. Its subject is the user id, its issuer
        // is the key name, and its video room matches roomName.
        const auto claims = LiveKitToken::verify(str(body, "token"), "secret");
        QVERIFY(claims);
        QCOMPARE(str(*claims, "sub"), QStringLiteral("u-ana"));  // members are looked up by user id
        QCOMPARE(str(*claims, "iss"), QStringLiteral("devkey"));
        QCOMPARE(str(json::readObject(*claims, {"video"}), "room"), str(body, "roomName"));
        // The token's expiry must come after its not-before time.
        QVERIFY(json::readInt(*claims, {"exp"}) > json::readInt(*claims, {"nbf"}));
        // The same token must not verify under another secret.
        QVERIFY(!LiveKitToken::verify(str(body, "token"), "otro-secreto"));
        // Another user's scene is not handed out.
        QCOMPARE(s.http("GET", "/api/livekit/token?sceneId=" + scene, {}, {{"Authorization", "Bearer tok-bea"}}).status, 403);
    }

    void adminApiNeedsItsToken_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << QByteArray("X-Other") << QByteArray("1") << 401;
        // It differs only in the case of the last letter, so the comparison is exact and
        // case-sensitive.
        QTest::newRow("wrong") << QByteArray("Authorization") << QByteArray("Bearer test-admin-tokeN") << 401;
        // A prefix of the real token is refused, so the whole token must match.
        QTest::newRow("a prefix of it") << QByteArray("Authorization") << QByteArray("Bearer test-admin") << 401;
        QTest::newRow("a user's token") << QByteArray("Authorization") << kAna << 401;
        // Both the Authorization bearer and the X-Admin-Token header carry the admin token.
        QTest::newRow("bearer") << QByteArray("Authorization") << QByteArray("Bearer test-admin-token") << 200;
        QTest::newRow("header") << QByteArray("X-Admin-Token") << QByteArray("test-admin-token") << 200;
    }

    void adminApiNeedsItsToken() {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        InProcessServer s;
        QCOMPARE(s.http("GET", "/admin/state", {}, {{header, value}}).status, status);
        // The fault only takes hold when the caller is authorised. The /health check below then
        // tells a refused admin call, which changes nothing, from one that really set 503.
        QCOMPARE(s.http("POST", "/admin/faults", R"({"healthStatus":503})", {{header, value}}).status, status);
        QCOMPARE(s.http("GET", "/health").status, status == 200 ? 503 : 200);
    }

    void emptyAdminTokenTurnsTheAdminApiOff() {
        InProcessServer s(Json{{"adminToken", ""}});
        // An empty admin token turns the whole admin API off with 403, even for an empty bearer
        // that would match it.
        QCOMPARE(s.http("GET", "/admin/state", {}, {{"Authorization", "Bearer "}}).status, 403);
    }

    void healthAndDelayFaults() {
        InProcessServer s;
        QCOMPARE(s.admin("/admin/faults", R"({"healthStatus":503})").status, 200);
        QCOMPARE(s.http("GET", "/health").status, 503);
        // 700 is refused with 400, and the earlier 503 stays in place.
        QCOMPARE(s.admin("/admin/faults", R"({"healthStatus":700})").status, 400);
        // Setting healthStatus to 0 together with a delay brings /health back to 200 below, so 0
        // clears the health fault.
        QCOMPARE(s.admin("/admin/faults", R"({"healthStatus":0,"delayMs":800})").status, 200);

        RawHttp raw;
        QVERIFY(raw.open(s.server().port()));
        const int before = s.clock().pendingCount();
        // The request is written by hand so the test can see that no bytes at all leave before the
        // delay ends.
        raw.socket.write("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        // The answer waits on the clock: its timer replaces the connection's idle timer.
        QSignalSpy readable(&raw.socket, &QTcpSocket::readyRead);
        // Polls until the delay's timer is the fake clock's next one, exactly 800 ms away.
        QVERIFY(QTest::qWaitFor([&] { return s.clock().nextDueIn() == 800ms; }, 10000));
        QVERIFY(raw.received.isEmpty() && raw.socket.bytesAvailable() == 0);
        // Only moving the clock lets the held answer go out; real time passing does not.
        s.clock().advance(800ms);
        // The answer is complete once the blank line after the head is followed by the health
        // JSON.
        QVERIFY(raw.readUntil([&] { return raw.received.contains("\r\n\r\n{\"status\":\"ok\"}"); }));
        QVERIFY(raw.received.startsWith("HTTP/1.1 200"));
        // The admin API is never delayed.
        QCOMPARE(s.admin("/admin/faults/reset", "{}").status, 200);
        Q_UNUSED(before);
    }

    void aHalfSentRequestDoesNotHoldUpOthersAndTimesOut() {
        InProcessServer s;  // HTTP idle limit 30 s in the fixture
        RawHttp slow;
        QVERIFY(slow.open(s.server().port()));
        // The request stops in the middle of a header name, so this connection stays mid-parse.
        slow.socket.write("GET /health HTTP/1.1\r\nHo");
        // Another client is served while the first connection still waits for the rest of its
        // head.
        QCOMPARE(s.http("GET", "/health").status, 200);
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        // Advancing by the full 30 s idle limit closes the half-sent connection.
        s.clock().advance(30000ms);
        QVERIFY(slow.closedByPeer());
        QVERIFY(ana->isOpen());  // the idle limit of HTTP does not touch WebSockets
    }

    void anOversizedHeadIsRefusedAndClosed() {
        InProcessServer s;
        RawHttp raw;
        QVERIFY(raw.open(s.server().port()));
        // 40000 header bytes are more than the server's head limit.
        raw.socket.write("GET /health HTTP/1.1\r\nX-Long: " + QByteArray(40000, 'a') + "\r\n\r\n");
        // The server answers 431 and then closes the connection itself.
        QVERIFY(raw.closedByPeer());
        QVERIFY(raw.received.startsWith("HTTP/1.1 431"));
        // The refusal affects only that connection; new requests are still served.
        QCOMPARE(s.http("GET", "/health").status, 200);
    }

    void connectionsAreCapped() {
        InProcessServer s(Json{{"maxConnections", 3}});
        std::vector<std::unique_ptr<RawHttp>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<RawHttp>());
            QVERIFY(held.back()->open(s.server().port()));
        }
        // Accepting happens on the event loop, so the test waits until the server counts all three
        // connections before opening a fourth.
        QVERIFY(QTest::qWaitFor([&] { return s.server().openConnections() == 3; }, 10000));
        RawHttp extra;
        // The fourth connect still succeeds at the TCP level, but the server closes it right away
        // because the cap of 3 is reached.
        QVERIFY(extra.open(s.server().port()));
        QVERIFY(extra.closedByPeer());
        // Dropping the three sockets must bring the count back to 0, after which requests are
        // served again.
        held.clear();
        QVERIFY(QTest::qWaitFor([&] { return s.server().openConnections() == 0; }, 10000));
        QCOMPARE(s.http("GET", "/health").status, 200);
    }
};

// Runs the slots under a QCoreApplication event loop with no GUI.
QTEST_GUILESS_MAIN(DevServerHttpTest)
#include "tst_devserver_http.moc"
