// The room server at "/rtc": refusals before the upgrade, the join sequence, pings,
// bounds, admin actions, and two webrtcbin clients that hear each other through it.
// The devserver runs in-process on the manual clock; media runs in real time, so
// media checks wait on events with deadlines.
#include "../InProcessServer.h"
#include "LiveKitToken.h"
#include "voice/VoiceProbeClient.h"

#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using namespace kaleidra::devserver;
namespace lk = kaleidra::livekit;
using json::Json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "devkey";
constexpr const char* kSecret = "secret";

// nbf is ten seconds back, so a check made in the same second still finds the token valid; ttl is
// the lifetime in seconds.
QString token(const QString& identity, const QString& room, qint64 ttl = 600) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return LiveKitToken::sign(LiveKitToken::Grant{kKey, identity, identity, room, now - 10, now + ttl}, kSecret);
}

// Any claims, signed by hand, for the refusals.
QString rawToken(const QByteArray& claims, const QByteArray& secret = kSecret) {
    // Base64url without padding for every segment; the signature is HMAC-SHA256 over
    // "header.claims" with the given secret, so a wrong secret gives a well-formed token that
    // fails verification.
    constexpr auto b64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray input = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(b64) + '.' + claims.toBase64(b64);
    return QString::fromLatin1(input + '.' + QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256).toBase64(b64));
}

// A raw signalling client: decodes what arrives, in order.
struct SignalClient {
    QWebSocket socket;
    // Every frame that decodes, in arrival order; frames that fail to decode are left out.
    std::vector<lk::SignalResponse> received;
    QList<QByteArray> frames;

    explicit SignalClient(const QUrl& url) {
        // Frames are decoded as they arrive, so received grows while waitFor runs the event loop.
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
            if (auto m = voice::SignalCodec::decodeResponse(bytes.toStdString())) received.push_back(*m);
        });
        socket.open(url);
    }
    void send(const lk::SignalRequest& request) {
        const std::string bytes = voice::SignalCodec::encode(request);
        socket.sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    // Waits for the next message of this kind (among those not yet looked at).
    const lk::SignalResponse* waitFor(lk::SignalResponse::MessageCase kind, int timeoutMs = 10000) {
        QSignalSpy arrived(&socket, &QWebSocket::binaryMessageReceived);
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // The scan starts at seen and a match moves seen past it, so kinds must be asked for
            // in arrival order: any earlier message of another kind is skipped for good.
            for (size_t i = seen; i < received.size(); ++i) {
                if (received[i].message_case() == kind) {
                    seen = i + 1;
                    return &received[i];
                }
            }
            // Each wait returns on the next frame, then the scan repeats with what is left of the
            // time; with a timeout of 0 only messages already received are checked.
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 || !arrived.wait(int(left))) return nullptr;
        }
    }
    bool waitClosed(int timeoutMs = 10000) {
        // A socket already closed counts at once, since its disconnected signal was emitted before
        // a spy could see it.
        if (socket.state() == QAbstractSocket::UnconnectedState) return true;
        QSignalSpy spy(&socket, &QWebSocket::disconnected);
        return spy.wait(timeoutMs);
    }
    // Index of the first message that waitFor has not yet passed over.
    size_t seen = 0;
};

// The token goes into the query, so it is percent-encoded; the other parameters are fixed.
QUrl rtcUrl(InProcessServer& s, const QString& tok) {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/rtc?protocol=12&auto_subscribe=1&sdk=js&access_token=%2")
                    .arg(s.server().port())
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(tok))));
}

// Places the settings under "voice" in the server's configuration overrides.
Json voiceOverrides(Json voice) { return Json{{"voice", std::move(voice)}}; }

}  // namespace

class VoiceServerTest : public QObject {
    Q_OBJECT

private slots:
    // status is what /rtc/validate must answer; the same token is then tried on the upgrade.
    void refusedBeforeTheUpgrade_data() {
        QTest::addColumn<QString>("tok");
        QTest::addColumn<int>("status");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Builds a payload with nbf ten seconds back; expiry, issuer, subject and the video grant
        // vary per row.
        auto claims = [now](const char* video, qint64 exp, const char* iss = "devkey", const char* sub = "u1") {
            return QStringLiteral(R"({"iss":"%1","sub":"%2","nbf":%3,"exp":%4,"video":%5})")
                .arg(QLatin1String(iss), QLatin1String(sub)).arg(now - 10).arg(exp).arg(QLatin1String(video)).toUtf8();
        };
        QTest::newRow("valid") << token("u1", "sala") << 200;
        QTest::newRow("no token") << QString() << 401;
        QTest::newRow("not a token") << QStringLiteral("abc.def") << 401;
        QTest::newRow("wrong secret") << rawToken(claims(R"({"roomJoin":true,"room":"sala"})", now + 600), "other") << 401;
        QTest::newRow("unknown key") << rawToken(claims(R"({"roomJoin":true,"room":"sala"})", now + 600, "otra")) << 401;
        QTest::newRow("expired") << rawToken(claims(R"({"roomJoin":true,"room":"sala"})", now - 120)) << 401;
        QTest::newRow("no expiry") << rawToken(QByteArray(R"({"iss":"devkey","sub":"u1","video":{"roomJoin":true,"room":"sala"}})")) << 401;
        // A grant without roomJoin is 401, while a missing room or subject is 400.
        QTest::newRow("no roomJoin") << rawToken(claims(R"({"room":"sala"})", now + 600)) << 401;
        QTest::newRow("no room") << rawToken(claims(R"({"roomJoin":true})", now + 600)) << 400;
        QTest::newRow("no identity") << rawToken(claims(R"({"roomJoin":true,"room":"sala"})", now + 600, "devkey", "")) << 400;
    }
    void refusedBeforeTheUpgrade() {
        QFETCH(QString, tok);
        QFETCH(int, status);
        // A fresh server per row, so rows share no rooms.
        InProcessServer s;
        const auto answer = s.http("GET", "/rtc/validate?access_token=" + QString::fromLatin1(QUrl::toPercentEncoding(tok)));
        QCOMPARE(answer.status, status);
        if (status == 200) QCOMPARE(answer.body, QByteArray("success"));
        // The upgrade itself is refused the same way: the socket never opens.
        SignalClient client(rtcUrl(s, tok));
        if (status == 200) {
            QVERIFY(client.waitFor(lk::SignalResponse::kJoin));
        } else {
            // A refused upgrade shows up as a socket error and no decoded frame.
            QSignalSpy errors(&client.socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
            QVERIFY(errors.count() > 0 || errors.wait(10000));
            QVERIFY(client.received.empty());
        }
    }

    void joinResponseNamesRoomOthersAndPings() {
        // One TURN server and forceRelay, both expected back in the join response.
        InProcessServer s(voiceOverrides(Json{{"iceServers", Json::array({Json{{"urls", "turn:127.0.0.1:3478?transport=udp"},
                                                                             {"username", "u"}, {"credential", "p"}}})},
                                              {"forceRelay", true}}));
        SignalClient first(rtcUrl(s, token("u-ana", "kaleidra-scene-1")));
        QVERIFY(first.waitFor(lk::SignalResponse::kJoin));
        SignalClient second(rtcUrl(s, token("u-bea", "kaleidra-scene-1")));
        const auto* join = second.waitFor(lk::SignalResponse::kJoin);
        QVERIFY(join);
        // The first received frame being the join shows nothing was sent before it.
        QCOMPARE(second.received.front().message_case(), lk::SignalResponse::kJoin);  // always the first frame
        const lk::JoinResponse& j = join->join();
        QCOMPARE(j.room().name(), std::string("kaleidra-scene-1"));
        QCOMPARE(j.participant().identity(), std::string("u-bea"));
        QCOMPARE(j.other_participants_size(), 1);
        QCOMPARE(j.other_participants(0).identity(), std::string("u-ana"));
        QVERIFY(!j.server_version().empty());
        QVERIFY(j.ping_interval() > 0 && j.ping_timeout() > j.ping_interval());
        QVERIFY(j.subscriber_primary());
        QCOMPARE(j.ice_servers(0).urls(0), std::string("turn:127.0.0.1:3478?transport=udp"));
        QCOMPARE(j.client_configuration().force_relay(), lk::ENABLED);
        // The refresh token comes before the subscriber offer, so it is waited for first.
        QVERIFY(second.waitFor(lk::SignalResponse::kRefreshToken));
        // The subscriber offer carries the data channels even before any track.
        const auto* offer = second.waitFor(lk::SignalResponse::kOffer);
        QVERIFY(offer);
        QVERIFY(QString::fromStdString(offer->offer().sdp()).contains(QLatin1String("m=application")));
        // The one already there hears of the newcomer.
        const auto* update = first.waitFor(lk::SignalResponse::kUpdate);
        QVERIFY(update);
        QCOMPARE(update->update().participants(0).identity(), std::string("u-bea"));

        // Pings: both forms answered; silenced pings are not, and the order shows it.
        lk::SignalRequest ping;
        ping.mutable_ping_req()->set_timestamp(11);
        second.send(ping);
        const auto* pong = second.waitFor(lk::SignalResponse::kPongResp);
        QVERIFY(pong);
        QCOMPARE(pong->pong_resp().last_ping_timestamp(), 11);
        // While silenced, a ping_req with 11 again and a legacy ping go unanswered; the next pong
        // must carry 12, and no legacy pong may ever arrive.
        QCOMPARE(s.admin("/admin/voice/faults", R"({"silencePingsMs": 60000})").status, 200);
        second.send(ping);
        lk::SignalRequest legacy;
        legacy.set_ping(5);
        second.send(legacy);
        QCOMPARE(s.admin("/admin/voice/faults", R"({"silencePingsMs": 0})").status, 200);
        ping.mutable_ping_req()->set_timestamp(12);
        second.send(ping);
        pong = second.waitFor(lk::SignalResponse::kPongResp);
        QVERIFY(pong);
        QCOMPARE(pong->pong_resp().last_ping_timestamp(), 12);
        QVERIFY(std::none_of(second.received.begin(), second.received.end(),
                             [](const lk::SignalResponse& r) { return r.message_case() == lk::SignalResponse::kPong; }));
    }

    // Undecodable bytes, a truncated message and a text frame each close only the sender's
    // session.
    void badSignallingEndsOnlyThatSession_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("text");
        QTest::newRow("garbage") << QByteArray("\xff\xff\xff\xff", 4) << false;
        QTest::newRow("truncated offer") << QByteArray("\x0a\x40\x0a\x05offer", 9) << false;
        QTest::newRow("text frame") << QByteArray(R"({"offer":{}})") << true;
    }
    void badSignallingEndsOnlyThatSession() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, text);
        InProcessServer s;
        SignalClient bystander(rtcUrl(s, token("u-ana", "sala")));
        QVERIFY(bystander.waitFor(lk::SignalResponse::kJoin));
        SignalClient client(rtcUrl(s, token("u-bea", "sala")));
        QVERIFY(client.waitFor(lk::SignalResponse::kJoin));
        if (text) client.socket.sendTextMessage(QString::fromUtf8(frame));
        else client.socket.sendBinaryMessage(frame);
        QVERIFY(client.waitClosed());
        // A close code other than normal marks an error end, not a clean leave.
        QVERIFY(client.socket.closeCode() != QWebSocketProtocol::CloseCodeNormal);
        // The others see it leave; the server goes on.
        const auto* update = bystander.waitFor(lk::SignalResponse::kUpdate);
        while (update && update->update().participants(0).state() != lk::ParticipantInfo::DISCONNECTED) {
            update = bystander.waitFor(lk::SignalResponse::kUpdate);
        }
        QVERIFY(update);
        // The bystander stays, so one participant remains.
        QCOMPARE(s.server().voice().participantCount(), 1);
    }

    void boundsAndEnds() {
        // One room, one participant per room, and a 5000 ms ICE time-out measured on the manual
        // clock.
        InProcessServer s(voiceOverrides(Json{{"maxRooms", 1}, {"maxParticipantsPerRoom", 1}, {"iceTimeoutMs", 5000}}));
        SignalClient first(rtcUrl(s, token("u-ana", "sala")));
        QVERIFY(first.waitFor(lk::SignalResponse::kJoin));
        // Room full, no second room: refused before the upgrade.
        QCOMPARE(s.http("GET", "/rtc/validate?access_token=" + token("u-bea", "sala")).status, 503);
        QCOMPARE(s.http("GET", "/rtc/validate?access_token=" + token("u-bea", "otra")).status, 503);
        // The same identity again replaces the old session.
        SignalClient again(rtcUrl(s, token("u-ana", "sala")));
        QVERIFY(again.waitFor(lk::SignalResponse::kJoin));
        const auto* leave = first.waitFor(lk::SignalResponse::kLeave);
        QVERIFY(leave);
        QCOMPARE(leave->leave().reason(), lk::DUPLICATE_IDENTITY);
        QVERIFY(first.waitClosed());
        // Never answering the offer: dropped once the ICE time-out passes.
        s.clock().advance(4999ms);
        QCOMPARE(s.server().voice().participantCount(), 1);
        s.clock().advance(1ms);
        leave = again.waitFor(lk::SignalResponse::kLeave);
        QVERIFY(leave);
        QCOMPARE(leave->leave().reason(), lk::JOIN_FAILURE);
        QVERIFY(again.waitClosed());
        // Retried until the count reaches zero.
        QTRY_COMPARE(s.server().voice().participantCount(), 0);
    }

    void adminListsRemovesAndDrops() {
        InProcessServer s;
        SignalClient ana(rtcUrl(s, token("u-ana", "sala")));
        SignalClient bea(rtcUrl(s, token("u-bea", "sala")));
        QVERIFY(ana.waitFor(lk::SignalResponse::kJoin));
        QVERIFY(bea.waitFor(lk::SignalResponse::kJoin));
        // Without s.admin the rooms listing answers 401.
        QCOMPARE(s.http("GET", "/admin/voice/rooms").status, 401);
        const Json rooms = s.admin("/admin/voice/rooms", QByteArray()).json();
        QCOMPARE(rooms["rooms"].size(), size_t(1));
        QCOMPARE(rooms["rooms"][0]["name"], Json("sala"));
        QCOMPARE(rooms["rooms"][0]["participants"].size(), size_t(2));

        // An unknown identity is 404; a known one is told PARTICIPANT_REMOVED and closed.
        QCOMPARE(s.admin("/admin/voice/remove", R"({"room":"sala","identity":"nadie"})").status, 404);
        QCOMPARE(s.admin("/admin/voice/remove", R"({"room":"sala","identity":"u-ana"})").status, 200);
        const auto* leave = ana.waitFor(lk::SignalResponse::kLeave);
        QVERIFY(leave);
        QCOMPARE(leave->leave().reason(), lk::PARTICIPANT_REMOVED);
        QVERIFY(ana.waitClosed());

        // Closes every remaining socket without a leave and reports how many; only the second
        // client is left, so 1.
        const Json dropped = s.admin("/admin/voice/drop-sockets", "{}").json();
        QCOMPARE(dropped["dropped"], Json(1));
        QVERIFY(bea.waitClosed());
        // A timeout of 0 checks only frames already received.
        QVERIFY(!bea.waitFor(lk::SignalResponse::kLeave, 0));  // cut, not told
    }

    // While set, every "/rtc" exchange is cut unanswered: a new one, the next request
    // of a connection kept alive from before, and the signalling upgrade. The rest of
    // the server answers; clearing the fault brings "/rtc" back.
    void refuseConnectionsFault() {
        InProcessServer s;
        // One raw HTTP/1.1 request reused on several connections; HTTP/1.1 keeps a connection open
        // by default, so keptAlive can carry a second request.
        const QByteArray request = "GET /rtc/validate?access_token=" + QUrl::toPercentEncoding(token("u1", "sala")) +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        auto connected = [&s](QTcpSocket& socket) {
            // True when the TCP connection opens within ten seconds.
            socket.connectToHost(QHostAddress::LocalHost, s.server().port());
            return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
        };
        // The raw answer to one more request on `socket`, empty when the connection is cut.
        auto exchange = [&request](QTcpSocket& socket) {
            socket.write(request);
            // Waits until the reply body shows up or the server cuts the connection; readAll then
            // gives the reply or nothing.
            QTest::qWaitFor([&] {
                return socket.peek(1 << 16).contains("success") || socket.state() != QAbstractSocket::ConnectedState;
            }, 10000);
            return socket.readAll();
        };
        QTcpSocket keptAlive;
        QVERIFY(connected(keptAlive));
        // Answered before the fault is set, so this connection is open and idle when it is.
        QVERIFY(exchange(keptAlive).startsWith("HTTP/1.1 200"));

        // A non-boolean value is refused with 400.
        QCOMPARE(s.admin("/admin/voice/faults", R"({"refuseConnections": "yes"})").status, 400);
        QCOMPARE(s.admin("/admin/voice/faults", R"({"refuseConnections": true})").status, 200);
        // The rooms listing reports the fault's state.
        QCOMPARE(s.admin("/admin/voice/rooms", QByteArray()).json()["refuseConnections"], Json(true));
        QCOMPARE(exchange(keptAlive), QByteArray());
        QTcpSocket fresh;
        QVERIFY(connected(fresh));
        QCOMPARE(exchange(fresh), QByteArray());
        SignalClient signalling(rtcUrl(s, token("u1", "sala")));
        // The upgrade is cut without any frame, so no participant is added.
        QTRY_COMPARE(signalling.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(signalling.received.empty());
        QCOMPARE(s.server().voice().participantCount(), 0);
        QCOMPARE(s.http("GET", "/health").status, 200);  // the rest still answers

        QCOMPARE(s.admin("/admin/voice/faults", R"({"refuseConnections": false})").status, 200);
        QTcpSocket after;
        QVERIFY(connected(after));
        QVERIFY(exchange(after).startsWith("HTTP/1.1 200"));
        SignalClient joins(rtcUrl(s, token("u1", "sala")));
        QVERIFY(joins.waitFor(lk::SignalResponse::kJoin));
    }

    void shutdownSaysLeave() {
        // Held in a unique_ptr so reset destroys the server while the client still listens.
        auto s = std::make_unique<InProcessServer>();
        SignalClient client(rtcUrl(*s, token("u-ana", "sala")));
        QVERIFY(client.waitFor(lk::SignalResponse::kJoin));
        // Destroying the server must send a leave with SERVER_SHUTDOWN; waitFor finds it among the
        // frames received.
        s.reset();
        const auto* leave = client.waitFor(lk::SignalResponse::kLeave);
        QVERIFY(leave);
        QCOMPARE(leave->leave().reason(), lk::SERVER_SHUTDOWN);
    }

    // Two webrtcbin clients publish tones and receive each other's packets through the
    // server; mute and leave reach the other side.
    void twoClientsHearEachOther() {
        InProcessServer s;
        const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(s.server().port());
        VoiceProbeClient ana({url, token("u-ana", "escena"), true, 440, 0.5});
        VoiceProbeClient bea({url, token("u-bea", "escena"), true, 660, 0.5});
        std::vector<lk::SignalResponse> toBea;
        // Keeps every response the second client gets, so later checks can search its whole
        // history.
        connect(&bea, &VoiceProbeClient::response, this, [&](const lk::SignalResponse& r) { toBea.push_back(r); });
        ana.open();
        bea.open();
        // Media runs in real time, so the test waits up to 15 s for more than ten packets in each
        // direction.
        QTRY_VERIFY_WITH_TIMEOUT(ana.receivedPackets() > 10 && bea.receivedPackets() > 10, 15000);

        // The first client's sid from its join response identifies it in the second client's
        // updates.
        QString anaSid = QString::fromStdString(ana.joinResponse().participant().sid());
        auto heard = [&](auto predicate) { return std::any_of(toBea.begin(), toBea.end(), predicate); };

        // Ana mutes her track: Bea's next update about Ana shows it muted.
        QString trackSid;
        // The loop overwrites, so the last update about the first client that lists a track gives
        // the track sid.
        for (const auto& r : toBea) {
            if (!r.has_update()) continue;
            for (const auto& p : r.update().participants()) {
                if (QString::fromStdString(p.sid()) == anaSid && p.tracks_size() > 0) trackSid = QString::fromStdString(p.tracks(0).sid());
            }
        }
        QVERIFY(!trackSid.isEmpty());
        lk::SignalRequest mute;
        mute.mutable_mute()->set_sid(trackSid.toStdString());
        mute.mutable_mute()->set_muted(true);
        ana.send(mute);
        // Matches an update whose first participant is the first client with its only track muted.
        QTRY_VERIFY_WITH_TIMEOUT(heard([&](const lk::SignalResponse& r) {
                                     return r.has_update() && QString::fromStdString(r.update().participants(0).sid()) == anaSid &&
                                            r.update().participants(0).tracks_size() == 1 && r.update().participants(0).tracks(0).muted();
                                 }),
                                 5000);

        // Ana leaves: Bea learns it.
        ana.leave();
        QTRY_VERIFY_WITH_TIMEOUT(heard([&](const lk::SignalResponse& r) {
                                     return r.has_update() && QString::fromStdString(r.update().participants(0).sid()) == anaSid &&
                                            r.update().participants(0).state() == lk::ParticipantInfo::DISCONNECTED;
                                 }),
                                 5000);
    }

    // A listener's streams share one way out: when the first one it heard ends, the
    // others go on, and a newcomer's stream reaches it once its offer is answered.
    void listenerKeepsHearingWhenOneLeaves() {
        InProcessServer s;
        const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(s.server().port());
        VoiceProbeClient ana({url, token("u-ana", "escena"), true, 440, 0.5});
        VoiceProbeClient bea({url, token("u-bea", "escena"), true, 660, 0.5});
        // Publishes nothing and only listens.
        VoiceProbeClient cai({url, token("u-cai", "escena"), false, 0, 0});
        ana.open();
        // The listener opens only after the first publisher joined, so the first stream it hears
        // is that one.
        QTRY_VERIFY_WITH_TIMEOUT(ana.joined(), 10000);
        cai.open();
        QTRY_VERIFY_WITH_TIMEOUT(cai.receivedStreams() == 1, 15000);
        bea.open();
        // The second stream reaches the listener once the newcomer's offer is answered.
        QTRY_VERIFY_WITH_TIMEOUT(cai.receivedStreams() == 2 && bea.receivedPackets() > 10, 15000);

        // The listener's first stream ends; two participants remain.
        ana.leave();
        QTRY_COMPARE_WITH_TIMEOUT(s.server().voice().participantCount(), 2, 5000);
        // More than 20 new packets after the leave show the other stream still flows.
        const std::uint64_t before = cai.receivedPackets();
        QTRY_VERIFY_WITH_TIMEOUT(cai.receivedPackets() > before + 20, 5000);
    }
};

QTEST_GUILESS_MAIN(VoiceServerTest)
#include "tst_voice_server.moc"
