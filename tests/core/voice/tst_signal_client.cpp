// The signalling client against frames built by hand from the protocol's field
// numbers, over a real loopback WebSocket.
#include "core/common/ManualScheduler.h"
#include "core/voice/livekit/LiveKitRoom.h"
#include "core/voice/livekit/SignalClient.h"

#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::voice;
using namespace std::chrono_literals;

namespace {

// Protobuf wire form, written out by hand.
QByteArray varint(quint64 v) {
    // Base-128 varint: seven bits per byte, low group first, with the top bit set on every byte
    // except the last. For example, 300 becomes 0xAC 0x02. The do/while still emits one byte when
    // `v` is 0.
    QByteArray out;
    do {
        quint8 byte = v & 0x7f;
        v >>= 7;
        if (v) byte |= 0x80;
        out.append(char(byte));
    } while (v);
    return out;
}
// Tag with wire type 0 (varint), followed by the value as a varint.
QByteArray num(int field, quint64 v) { return varint(quint64(field) << 3) + varint(v); }
// Tag with wire type 2, followed by the byte count and the bytes. Nesting these calls builds
// sub-messages.
QByteArray len(int field, const QByteArray& bytes) {
    return varint((quint64(field) << 3) | 2) + varint(quint64(bytes.size())) + bytes;
}
// Tag with wire type 5, followed by the float's four bytes as they lie in memory.
QByteArray f32(int field, float v) {
    QByteArray out = varint((quint64(field) << 3) | 5);
    out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

QByteArray participant(const char* sid, const char* identity, int state = 1) {
    // Fields 1, 2 and 3 carry the sid, identity and state. State defaults to 1.
    return len(1, sid) + len(2, identity) + num(3, quint64(state));
}

// JoinResponse: you (2), one other (3), server version (4), ICE server (5),
// subscriber primary (6), ping time-out (10) and interval (11).
const QByteArray kJoin =
    len(1, len(2, participant("PA_me", "me")) + len(3, participant("PA_ana", "ana")) + len(4, "1.7.0") +
               len(5, len(1, "turn:10.0.0.1:3478?transport=udp") + len(2, "u:1") + len(3, "p+/=")) + num(6, 1) +
               num(10, 15) + num(11, 5));

// A one-connection WebSocket server on localhost. It records the request URL of the accepted
// socket and every binary frame that socket receives.
struct Server {
    QWebSocketServer server{QStringLiteral("rtc"), QWebSocketServer::NonSecureMode};
    // Holds the most recently accepted socket. It stays null until a client connects, which
    // `liveSocket` waits on.
    QWebSocket* peer = nullptr;
    QUrl requestUrl;
    QList<QByteArray> received;

    Server() {
        // Port 0 lets the system pick a free port. `url()` reads the chosen port back from
        // `serverPort()`.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            peer = server.nextPendingConnection();
            peer->setParent(&server);  // the caller owns accepted sockets
            requestUrl = peer->requestUrl();
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                             [this](const QByteArray& m) { received << m; });
        });
    }
    // An http address. `rtcUrl` derives the socket address and the "/rtc" path from it.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }
};

}  // namespace

class SignalClientTest : public QObject {
    Q_OBJECT

    ManualScheduler clock;

private slots:
    void decodesServerFrames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("expect");
        // In the join output, ping shows the interval (field 11) before the time-out (field 10),
        // so it reads 5/15.
        QTest::newRow("join") << kJoin << "join me/ana ping 5/15 ice turn:10.0.0.1:3478?transport=udp";
        QTest::newRow("speakers") << len(10, len(1, len(1, "PA_ana") + f32(2, 0.5f) + num(3, 1)))
                                  << "speakers PA_ana 0.5 active";
        // Field 1 set to 1 is read as "can reconnect". Field 2 set to 2 is the reason, named
        // DUPLICATE_IDENTITY.
        QTest::newRow("leave") << len(8, num(1, 1) + num(2, 2)) << "leave DUPLICATE_IDENTITY reconnect";
        // Field 2 set to 1 is the trickle target, read as SUBSCRIBER.
        QTest::newRow("trickle") << len(4, len(1, "{\"candidate\":\"candidate:1 1 udp 1 10.0.0.2 5000 typ host\"}") +
                                               num(2, 1))
                                 << "trickle subscriber";
        QTest::newRow("offer") << len(3, len(1, "offer") + len(2, "v=0\r\n")) << "offer v=0";
        // A field number the response does not know is not an error. `decode` still returns a
        // message, with no kind set.
        QTest::newRow("unknown kind") << len(99, "x") << "empty";
    }
    void decodesServerFrames() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, expect);
        const auto m = SignalClient::decode(frame);
        // Every row here must decode. A null result fails before any field is read.
        QVERIFY(m);
        // Rows with no matching branch below, such as the unknown kind, are judged by the kind
        // name alone.
        QString got = QString::fromLatin1(SignalCodec::kindName(*m));
        if (m->has_join()) {
            const auto& j = m->join();
            // `ping_interval()` fills %3 and `ping_timeout()` fills %4.
            got = QStringLiteral("join %1/%2 ping %3/%4 ice %5")
                      .arg(QString::fromStdString(j.participant().identity()),
                           QString::fromStdString(j.other_participants(0).identity()))
                      .arg(j.ping_interval())
                      .arg(j.ping_timeout())
                      .arg(QString::fromStdString(j.ice_servers(0).urls(0)));
        } else if (m->has_speakers_changed()) {
            const auto& s = m->speakers_changed().speakers(0);
            // `level()` is formatted by `arg`, so 0.5f prints as "0.5".
            got = QStringLiteral("speakers %1 %2 %3")
                      .arg(QString::fromStdString(s.sid()))
                      .arg(s.level())
                      .arg(s.active() ? "active" : "quiet");
        } else if (m->has_leave()) {
            got = QStringLiteral("leave %1 %2")
                      .arg(QString::fromStdString(livekit::DisconnectReason_Name(m->leave().reason())),
                           m->leave().can_reconnect() ? "reconnect" : "final");
        } else if (m->has_trickle()) {
            got = QStringLiteral("trickle ") +
                  (m->trickle().target() == livekit::SUBSCRIBER ? "subscriber" : "publisher");
        } else if (m->has_offer()) {
            // `trimmed()` removes the SDP's trailing CRLF, so the expectation is just "v=0".
            got = QStringLiteral("offer ") + QString::fromStdString(m->offer().sdp()).trimmed();
        }
        QCOMPARE(got, expect);
    }

    void malformedFramesAreRefused_data() {
        QTest::addColumn<QByteArray>("frame");
        // Each row's name states how its bytes break the wire form. `decode` has to refuse them
        // rather than return a partial message.
        QTest::newRow("length past the end") << QByteArray("\x0a\x7f\x01", 3);
        QTest::newRow("truncated varint") << QByteArray("\x08\xff", 2);
        QTest::newRow("wire type 7") << QByteArray("\x0f\x00", 2);
    }
    void malformedFramesAreRefused() {
        QFETCH(QByteArray, frame);
        QVERIFY(!SignalClient::decode(frame));
    }

    // Each request must encode to exactly the hand-built bytes, which fixes both the field numbers
    // and which fields get written at all.
    void encodesRequestsWithTheProtocolsNumbers() {
        livekit::SignalRequest trickle;
        trickle.mutable_trickle()->set_candidateinit("{}");
        trickle.mutable_trickle()->set_target(livekit::SUBSCRIBER);
        // The trickle request is field 3 of the request.
        QCOMPARE(QByteArray::fromStdString(SignalCodec::encode(trickle)), len(3, len(1, "{}") + num(2, 1)));

        livekit::SignalRequest mute;
        mute.mutable_mute()->set_sid("TR_AM1");
        mute.mutable_mute()->set_muted(true);
        // The mute request is field 5, holding the sid and muted = 1.
        QCOMPARE(QByteArray::fromStdString(SignalCodec::encode(mute)), len(5, len(1, "TR_AM1") + num(2, 1)));

        livekit::SignalRequest leave;
        leave.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
        // Only the reason (field 2, value 1) appears. Fields left at their default are not
        // written.
        QCOMPARE(QByteArray::fromStdString(SignalCodec::encode(leave)), len(8, num(2, 1)));

        livekit::SignalRequest add;
        add.mutable_add_track()->set_cid("c1");
        add.mutable_add_track()->set_type(livekit::AUDIO);
        add.mutable_add_track()->set_source(livekit::MICROPHONE);
        add.mutable_add_track()->set_disable_red(true);
        // `set_type(AUDIO)` adds no bytes, so AUDIO is the enum's zero value, which is not
        // emitted. The source is field 8 with value 2, and `disable_red` is field 13.
        QCOMPARE(QByteArray::fromStdString(SignalCodec::encode(add)), len(4, len(1, "c1") + num(8, 2) + num(13, 1)));

        livekit::SignalRequest ping;
        ping.mutable_ping_req()->set_timestamp(1000);
        ping.mutable_ping_req()->set_rtt(7);
        // The ping request is field 16, holding the timestamp 1000 and the rtt 7.
        QCOMPARE(QByteArray::fromStdString(SignalCodec::encode(ping)), len(16, num(1, 1000) + num(2, 7)));
    }

    void rtcAddress() {
        // An https base becomes wss. The base path "/base/" is kept, and "rtc" is appended.
        const QUrl url = SignalClient::rtcUrl(QStringLiteral("https://voice.example.org/base/"), QStringLiteral("a.b.c"),
                                              12, true);
        QCOMPARE(url.scheme(), QStringLiteral("wss"));
        QCOMPARE(url.path(), QStringLiteral("/base/rtc"));
        const QUrlQuery q(url);
        QCOMPARE(q.queryItemValue(QStringLiteral("access_token")), QStringLiteral("a.b.c"));
        QCOMPARE(q.queryItemValue(QStringLiteral("protocol")), QStringLiteral("12"));
        // The boolean `true` becomes the query value "1".
        QCOMPARE(q.queryItemValue(QStringLiteral("auto_subscribe")), QStringLiteral("1"));
    }

    // Pings at the server's interval; silence past the time-out, a malformed
    // frame or a closed socket each end the client once, with a reason.
    void liveSocket_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("silent server") << 0 << "no answer from the server for 15 s (ping time-out)";
        QTest::newRow("malformed frame") << 1 << "malformed signal message (2 bytes)";
        QTest::newRow("socket dropped") << 2 << "signal connection closed";
    }
    void liveSocket() {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        Server server;
        // `clock` is a member of the test class, so its time carries over from one data row to the
        // next. Each row therefore advances relative to wherever the clock already stands.
        SignalClient client(&clock);
        QList<QString> kinds;
        QStringList closes;
        client.setHandlers([&](const livekit::SignalResponse& m) { kinds << SignalCodec::kindName(m); },
                           [&](const QString& why) { closes << why; });
        client.open(SignalClient::rtcUrl(server.url(), QStringLiteral("tok"), 12, true));
        // Wait until both sides see the connection. Connecting and accepting go through the event
        // loop, so neither is done when `open()` returns.
        QVERIFY(QTest::qWaitFor([&] { return server.peer && client.isOpen(); }, 5000));
        QCOMPARE(server.requestUrl.path(), QStringLiteral("/rtc"));
        server.peer->sendBinaryMessage(kJoin);
        // The join frame must reach the handler before pinging starts.
        QVERIFY(QTest::qWaitFor([&] { return !kinds.isEmpty(); }, 5000));
        client.startPing(5s, 15s);
        // One interval passes, which makes the client send two frames: a legacy ping first, then a
        // `ping_req`.
        clock.advance(5s);
        QVERIFY(QTest::qWaitFor([&] { return server.received.size() >= 2; }, 5000));
        const auto legacy = SignalCodec::decodeRequest(server.received[0].toStdString());
        const auto ping = SignalCodec::decodeRequest(server.received[1].toStdString());
        QVERIFY(legacy && legacy->message_case() == livekit::SignalRequest::kPing);
        // The `ping_req` must carry a nonzero timestamp.
        QVERIFY(ping && ping->has_ping_req() && ping->ping_req().timestamp() > 0);
        if (fault == 0) {
            // Adding 10 s to the 5 s already advanced brings the silence to 15 s, the time-out
            // passed to `startPing`.
            clock.advance(10s);
        } else if (fault == 1) {
            // The row name in `liveSocket_data` says the frame is malformed. The close reason
            // reports its length of 2 bytes.
            server.peer->sendBinaryMessage(QByteArray("\x0a\x7f", 2));
        } else {
            server.peer->close();
        }
        QVERIFY(QTest::qWaitFor([&] { return !closes.isEmpty(); }, 5000));
        // Exactly one close, with the row's reason.
        QCOMPARE(closes, QStringList{reason});
        QVERIFY(!client.isOpen());
        // A long advance after the close must not fire the ping or time-out timers again. `closes`
        // has to stay at one entry.
        clock.advance(60s);
        QCOMPARE(closes.size(), 1);
    }

    void subscriberOfferTracks() {
        const QString sdp = QStringLiteral(
            "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=msid:PA_ana|TR_AMx TR_AMx\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=ssrc:5 msid:PA_bob|camera TR_AMy\r\n");
        // Only the two audio sections count. The data-channel section at mid 0 is left out.
        const auto tracks = LiveKitRoom::audioTracksOf(sdp);
        QCOMPARE(tracks.size(), 2);
        // The results are keyed by mid. The participant sid is the part of the msid stream id
        // before "|".
        QCOMPARE(tracks.value(QStringLiteral("1")).participantSid, QStringLiteral("PA_ana"));
        QCOMPARE(tracks.value(QStringLiteral("1")).trackSid, QStringLiteral("TR_AMx"));
        // Here the msid comes from an ssrc line. The stream id "PA_bob|camera" still gives PA_bob,
        // and the second token gives the track sid.
        QCOMPARE(tracks.value(QStringLiteral("2")).participantSid, QStringLiteral("PA_bob"));
        QCOMPARE(tracks.value(QStringLiteral("2")).trackSid, QStringLiteral("TR_AMy"));
        // `midsOf` returns every section's mid in SDP order, including the data channel's.
        QCOMPARE(LiveKitRoom::midsOf(sdp), (QStringList{"0", "1", "2"}));
    }
};

QTEST_GUILESS_MAIN(SignalClientTest)
#include "tst_signal_client.moc"
