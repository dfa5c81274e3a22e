// The signalling codec: field numbers on the wire, round trips, and inputs that
// must give nothing rather than a half-read message.
#include "core/voice/signal/SignalCodec.h"

#include <QtTest>

using namespace kaleidra::voice;
namespace lk = kaleidra::livekit;

namespace {
// Converts with the full byte length, so zero bytes inside the hand-made wire data stay part of
// what the decoder sees.
std::string bytes(const QByteArray& a) { return a.toStdString(); }
}  // namespace

// Each slot with a _data twin runs once per row added there; QFETCH reads that row's columns by
// name and type.
class LiveKitSignalCodecTest : public QObject {
    Q_OBJECT

private slots:
    // Hand-encoded messages a LiveKit peer sends: the oneof member and the inner
    // fields must land where the protocol puts them.
    void requestsFromTheWire_data() {
        // wire holds the raw bytes of a whole request envelope; kind is the name kindName gives
        // the member that was set, or "empty" when none is.
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("kind");
        // field 16 (ping_req) {1: 5}
        QTest::newRow("ping_req") << QByteArray("\x82\x01\x02\x08\x05", 5) << "ping_req";
        // field 14 (ping) = 300
        QTest::newRow("ping") << QByteArray("\x70\xac\x02", 3) << "ping";
        // field 3 (trickle) {1: "x", 2: SUBSCRIBER}
        QTest::newRow("trickle") << QByteArray("\x1a\x05\x0a\x01x\x10\x01", 7) << "trickle";
        // field 4 (add_track) {1: "c", 8: MICROPHONE}
        QTest::newRow("add_track") << QByteArray("\x22\x05\x0a\x01" "c\x40\x02", 7) << "add_track";
        // field 8 (leave) {2: CLIENT_INITIATED}
        QTest::newRow("leave") << QByteArray("\x42\x02\x10\x01", 4) << "leave";
        // an unknown member (field 23) is skipped, not an error
        QTest::newRow("unknown member") << QByteArray("\xba\x01\x00", 3) << "empty";
        // An empty buffer still decodes: the test expects a request with no member set, not a
        // refusal.
        QTest::newRow("nothing") << QByteArray() << "empty";
    }
    // Besides the kind, each row checks one inner field, so a member read under the wrong field
    // number or a wrong enum value fails here.
    void requestsFromTheWire() {
        QFETCH(QByteArray, wire);
        QFETCH(QString, kind);
        const auto request = SignalCodec::decodeRequest(bytes(wire));
        // A false result means the bytes were refused; every row here must decode.
        QVERIFY(request);
        QCOMPARE(QString::fromLatin1(SignalCodec::kindName(*request)), kind);
        if (kind == QLatin1String("ping_req")) QCOMPARE(request->ping_req().timestamp(), 5);
        if (kind == QLatin1String("ping")) QCOMPARE(request->ping(), 300);
        if (kind == QLatin1String("trickle")) {
            QCOMPARE(request->trickle().candidateinit(), std::string("x"));
            QCOMPARE(request->trickle().target(), lk::SUBSCRIBER);
        }
        if (kind == QLatin1String("add_track")) QCOMPARE(request->add_track().source(), lk::MICROPHONE);
        if (kind == QLatin1String("leave")) QCOMPARE(request->leave().reason(), lk::CLIENT_INITIATED);
    }

    // Each row must be refused outright: a partly read message counts as a failure.
    void malformedInputGivesNothing_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("truncated length") << QByteArray("\x1a\x05\x0a", 3);
        QTest::newRow("bad varint") << QByteArray("\x70\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12);
        QTest::newRow("end group without start") << QByteArray("\x0c", 1);
        QTest::newRow("field zero") << QByteArray("\x00\x01", 2);
        // One byte more than kMaxMessageBytes; input of this size must be refused.
        QTest::newRow("too large") << QByteArray(int(SignalCodec::kMaxMessageBytes) + 1, '\0');
    }
    void malformedInputGivesNothing() {
        QFETCH(QByteArray, wire);
        QVERIFY(!SignalCodec::decodeRequest(bytes(wire)));
    }

    // Builds a response through the mutable accessors, encodes it, decodes it again, then checks
    // that a repeated message, a scalar and a nested repeated string survive.
    void joinResponseRoundTrip() {
        lk::SignalResponse response;
        auto* join = response.mutable_join();
        join->mutable_room()->set_name("kaleidra-scene-1");
        join->mutable_participant()->set_identity("u1");
        join->add_other_participants()->set_identity("u2");
        join->set_server_version("1.0.0");
        join->set_ping_interval(5);
        join->set_ping_timeout(15);
        auto* ice = join->add_ice_servers();
        ice->add_urls("turn:127.0.0.1:3478?transport=udp");
        ice->set_username("a:b");
        const auto back = SignalCodec::decodeResponse(SignalCodec::encode(response));
        QVERIFY(back);
        QCOMPARE(QString::fromLatin1(SignalCodec::kindName(*back)), QStringLiteral("join"));
        QCOMPARE(back->join().other_participants(0).identity(), std::string("u2"));
        QCOMPARE(back->join().ping_timeout(), 15);
        QCOMPARE(back->join().ice_servers(0).urls(0), std::string("turn:127.0.0.1:3478?transport=udp"));
        // JoinResponse is field 1 of the envelope, ping_interval field 11 inside it.
        const std::string wire = SignalCodec::encode(response);
        // Casting through unsigned char keeps a first byte above 0x7f from becoming negative when
        // widened to int.
        QCOMPARE(int(static_cast<unsigned char>(wire[0])), 0x0a);
    }

    void candidateJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("candidate");
        // QTest columns cannot hold std::optional, so the test maps the optional index with
        // value_or(-1) before comparing.
        QTest::addColumn<int>("mline");  // -1: absent
        QTest::newRow("browser form") << QByteArray(R"({"candidate":"candidate:1 1 udp 2 127.0.0.1 5000 typ host","sdpMid":"0","sdpMLineIndex":0,"usernameFragment":"ab"})")
                                      << true << "candidate:1 1 udp 2 127.0.0.1 5000 typ host" << 0;
        QTest::newRow("candidate only") << QByteArray(R"({"candidate":"candidate:x"})") << true << "candidate:x" << -1;
        // An empty candidate string is accepted, so a valid result does not need a non-empty
        // candidate.
        QTest::newRow("end of candidates") << QByteArray(R"({"candidate":""})") << true << "" << -1;
        QTest::newRow("null index") << QByteArray(R"({"candidate":"c","sdpMLineIndex":null})") << true << "c" << -1;
        // A negative index is read as absent rather than refused: the row stays valid and mline is
        // -1.
        QTest::newRow("negative index ignored") << QByteArray(R"({"candidate":"c","sdpMLineIndex":-3})") << true << "c" << -1;
        QTest::newRow("no candidate") << QByteArray(R"({"sdpMid":"0"})") << false << "" << -1;
        QTest::newRow("candidate not text") << QByteArray(R"({"candidate":5})") << false << "" << -1;
        QTest::newRow("array") << QByteArray("[1]") << false << "" << -1;
        QTest::newRow("not json") << QByteArray("candidate:1") << false << "" << -1;
    }
    // After checking the parsed fields, the value is written with toJson and parsed again; all
    // three fields must match, so absent fields must stay absent.
    void candidateJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QString, candidate);
        QFETCH(int, mline);
        // Empty for text that is not JSON, for a non-object, and for a missing or non-string
        // candidate, as the rows above require.
        const auto init = IceCandidateInit::fromJson(json.toStdString());
        QCOMPARE(bool(init), valid);
        if (!init) return;
        QCOMPARE(QString::fromStdString(init->candidate), candidate);
        QCOMPARE(init->sdpMLineIndex.value_or(-1), mline);
        const auto again = IceCandidateInit::fromJson(init->toJson());
        QVERIFY(again);
        QCOMPARE(again->candidate, init->candidate);
        QCOMPARE(again->sdpMid, init->sdpMid);
        QCOMPARE(again->sdpMLineIndex, init->sdpMLineIndex);
    }
};

// Runs without a GUI application object; the .moc include supplies the meta-object code for the
// Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(LiveKitSignalCodecTest)
#include "tst_livekit_signal_codec.moc"
