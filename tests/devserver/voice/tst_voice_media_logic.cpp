// The room server's pieces that need no network: audio levels read from RTP
// header extensions, the rewrite of forwarded packets, speaker detection, and the
// SDP facts read from offers and written into ours.
#include "voice/RtpFanout.h"
#include "voice/SdpText.h"
#include "voice/SpeakerTracker.h"

#include <QtTest>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#pragma pop_macro("signals")

using namespace kaleidra::devserver;

namespace {

// An Opus packet as a browser sends it: payload type 109, SSRC 1234, and the
// RFC 6464 level under extension id 1 (level < 0: no extension).
GstBuffer* packet(int level, guint16 seq = 7) {
    // Room for a 3-byte payload with no padding and no CSRCs, so the header is the fixed 12 bytes
    // until an extension is added.
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(3, 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    // Mapped read-write so header fields are set in place; the map is released before the buffer
    // is mapped a second time below.
    gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp);
    gst_rtp_buffer_set_payload_type(&rtp, 109);
    gst_rtp_buffer_set_ssrc(&rtp, 1234);
    gst_rtp_buffer_set_seq(&rtp, seq);
    // The timestamp moves in steps of 960 per sequence number, so packets built with different seq
    // values stay consistent with each other.
    gst_rtp_buffer_set_timestamp(&rtp, 960u * seq);
    memcpy(gst_rtp_buffer_get_payload(&rtp), "abc", 3);
    gst_rtp_buffer_unmap(&rtp);
    // The extension goes in through a second mapping after the payload is written; a negative
    // level leaves the plain 12-byte header.
    if (level >= 0) {
        gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp);
        // Example: level 30 gives 0x80 | 30 = 0x9e, the low seven bits holding the level.
        const guint8 byte = static_cast<guint8>(0x80 | level);  // voice activity bit + level
        gst_rtp_buffer_add_extension_onebyte_header(&rtp, 1, &byte, 1);
        gst_rtp_buffer_unmap(&rtp);
    }
    // The caller owns the returned buffer and must unref it.
    return buffer;
}

}  // namespace

class VoiceMediaLogicTest : public QObject {
    Q_OBJECT

private slots:
    // GStreamer is initialised once, before any slot creates pads or buffers.
    void initTestCase() { gst_init(nullptr, nullptr); }

    void levelsAreGatheredAndPacketsRewritten() {
        // The fan-out pushes on a source pad; a sink pad behind it keeps what arrives.
        GstPad* out = GST_PAD(gst_object_ref_sink(gst_pad_new("out", GST_PAD_SRC)));
        GstPad* in = GST_PAD(gst_object_ref_sink(gst_pad_new("in", GST_PAD_SINK)));
        // Heap-allocated and reached through the pad's element-private pointer, because the chain
        // function is a plain function pointer and cannot capture locals.
        auto* received = new std::vector<GstBuffer*>;
        gst_pad_set_element_private(in, received);
        // The chain function keeps each pushed buffer, taking over its reference; the test unrefs
        // them after checking.
        gst_pad_set_chain_function(in, +[](GstPad* pad, GstObject*, GstBuffer* buffer) {
            static_cast<std::vector<GstBuffer*>*>(gst_pad_get_element_private(pad))->push_back(buffer);
            return GST_FLOW_OK;
        });
        QCOMPARE(gst_pad_link(out, in), GST_PAD_LINK_OK);
        gst_pad_set_active(in, TRUE);
        gst_pad_set_active(out, TRUE);
        // GStreamer expects stream-start, then caps, then segment on a pad before buffers are
        // pushed through it.
        gst_pad_push_event(out, gst_event_new_stream_start("test"));
        gst_pad_push_event(out, gst_event_new_caps(gst_caps_new_empty_simple("application/x-rtp")));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(out, gst_event_new_segment(&segment));

        // The argument is the SSRC written into every forwarded packet, as the checks below show.
        RtpFanout fanout(0xabcdef01);
        // Id 1 is the id packet() writes the level under.
        fanout.setAudioLevelExtension(1);
        const int id = fanout.addSink(out, nullptr);
        // Four packets: three carry a level and one has none; all four are forwarded, but only the
        // three with the extension enter the levels.
        for (int level : {10, 30, 60, -1}) {
            GstBuffer* p = packet(level);
            fanout.push(p);
            gst_buffer_unref(p);
        }
        const RtpFanout::Levels levels = fanout.takeLevels();
        QCOMPARE(levels.packets, 3);
        // Levels are in negative dBov, so a smaller value is louder: 10 and 30 pass as loud, 60
        // does not, and the loudest is the smallest value seen, 10.
        QCOMPARE(levels.loud, 2);  // 10 and 30 dBov
        QCOMPARE(levels.loudest, 10);
        // takeLevels resets the window, so an immediate second call sees no packets.
        QCOMPARE(fanout.takeLevels().packets, 0);  // taken
        QCOMPARE(fanout.packetsIn(), std::uint64_t(4));
        QCOMPARE(fanout.packetsOut(), std::uint64_t(4));

        QCOMPARE(received->size(), size_t(4));
        // Each forwarded packet is rewritten: SSRC replaced by the fan-out's own, payload type set
        // to kOpusPayloadType, sequence number kept at 7.
        for (GstBuffer* buffer : *received) {
            QCOMPARE(gst_buffer_get_size(buffer), gsize(12 + 3));  // plain 12-byte header: the extension is gone
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            QVERIFY(gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp));
            QCOMPARE(gst_rtp_buffer_get_ssrc(&rtp), 0xabcdef01u);
            QCOMPARE(int(gst_rtp_buffer_get_payload_type(&rtp)), RtpFanout::kOpusPayloadType);
            QCOMPARE(gst_rtp_buffer_get_seq(&rtp), guint16(7));
            gst_rtp_buffer_unmap(&rtp);
        }
        fanout.setMuted(true);
        GstBuffer* p = packet(20);
        fanout.push(p);
        gst_buffer_unref(p);
        QCOMPARE(fanout.packetsOut(), std::uint64_t(4));  // muted: nothing handed on
        QCOMPARE(received->size(), size_t(4));
        QCOMPARE(fanout.takeLevels().packets, 1);          // ... but still measured
        // addSink's id is the handle removeSink takes; after removing the only sink the count is
        // zero.
        fanout.removeSink(id);
        QCOMPARE(fanout.sinkCount(), 0);

        // Buffers kept by the chain function are released, and the pads deactivated before their
        // last reference is dropped.
        for (GstBuffer* buffer : *received) gst_buffer_unref(buffer);
        delete received;
        gst_pad_set_active(out, FALSE);
        gst_pad_set_active(in, FALSE);
        gst_object_unref(out);
        gst_object_unref(in);
    }

    void speakers_data() {
        // The three values fill Window's fields in the brace order used below.
        QTest::addColumn<QList<int>>("window");  // packets, loud, loudest; empty: no window
        QTest::addColumn<float>("level");
        QTest::addColumn<bool>("reported");
        QTest::newRow("loud all the time") << QList<int>{20, 20, 0} << 0.75f << true;
        // 4 loud of 10 packets is 40 %, enough to be reported; the next row shows 3 of 10 is not.
        // Loudest 10 gives level 0.125 while loudest 0 gives 0.75.
        QTest::newRow("loud 40 %") << QList<int>{10, 4, 10} << 0.125f << true;
        QTest::newRow("loud 30 %: silent") << QList<int>{10, 3, 10} << 0.0f << false;
        // A window with no packets is treated like no window at all, whatever loudest holds.
        QTest::newRow("no packets") << QList<int>{0, 0, 127} << 0.0f << false;
        QTest::newRow("no window") << QList<int>{} << 0.0f << false;
    }
    void speakers() {
        QFETCH(QList<int>, window);
        QFETCH(float, level);
        QFETCH(bool, reported);
        SpeakerTracker tracker;
        std::map<QString, SpeakerTracker::Window> windows;
        if (!window.isEmpty()) windows["PA_a"] = SpeakerTracker::Window{window[0], window[1], window[2]};
        // update returns only the changes since the previous call, each with a participant sid, a
        // level and an active flag.
        const auto changes = tracker.update(windows);
        QCOMPARE(!changes.empty(), reported);
        if (reported) {
            QCOMPARE(changes[0].participantSid, QStringLiteral("PA_a"));
            QCOMPARE(changes[0].level, level);
            QVERIFY(changes[0].active);
        }
        // The same window again changes nothing; then the speaker stops and is reported once.
        tracker.update(windows);
        // An empty map ends every speaker seen before; a second empty update then has nothing left
        // to report.
        const auto stopped = tracker.update({});
        QCOMPARE(stopped.size(), size_t(reported ? 1 : 0));
        if (reported) QVERIFY(!stopped[0].active && stopped[0].level == 0);
        QVERIFY(tracker.update({}).empty());
    }

    // Two audio sections and a data-channel section offered with port 0.
    void offersAreRead() {
        const QString sdp = QStringLiteral(
            "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
            "a=sendonly\r\na=msid:stream-a track-a\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=extmap:3/sendonly urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\na=inactive\r\n"
            "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\n");
        // One entry per m= line, in order, with its mid, direction, msid track, audio-level
        // extension id and rejected flag.
        const auto media = SdpText::media(sdp);
        QCOMPARE(media.size(), 3);
        QCOMPARE(media[0].mid, QStringLiteral("0"));
        QVERIFY(media[0].sends());
        QCOMPARE(media[0].trackId, QStringLiteral("track-a"));
        QCOMPARE(media[0].audioLevelId, 1);
        // The extmap carries a "/sendonly" suffix, yet its id is still read as 3; a=inactive makes
        // sends() false.
        QVERIFY(!media[1].sends());
        QCOMPARE(media[1].audioLevelId, 3);
        // The data-channel section, offered with port 0, reads as rejected.
        QVERIFY(media[2].rejected);
        // Text without CRLF and with bare m= and a=mid lines still gives one section rather than
        // an error.
        QVERIFY(SdpText::media(QStringLiteral("garbage\nm=\na=mid")).size() == 1);

        // Our answer takes the extension over, with the client's id, where it was offered.
        const QString answer = SdpText::acceptAudioLevel(
            QStringLiteral("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=recvonly\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\n"), media);
        // Each answered section gets the extension under the id offered in the matching offer
        // section: 1 for the first, 3 for the second.
        const auto answered = SdpText::media(answer);
        QCOMPARE(answered[0].audioLevelId, 1);
        QCOMPARE(answered[1].audioLevelId, 3);
    }

    // Sending audio sections take labels in order: their msid is replaced and an ssrc msid line is
    // added with the label's SSRC and the cname found.
    void ourOffersNameTheStreams() {
        const QString sdp = QStringLiteral(
            "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=sendonly\r\na=msid:webrtcbin x\r\na=ssrc:5 cname:abc\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=inactive\r\na=ssrc:6 cname:abc\r\n");
        // Each label is stream id, track id and SSRC; the sendonly section takes the first, giving
        // msid "PA_1|TR_1 TR_1" and SSRC 77.
        const QString out = SdpText::labelAudioStreams(sdp, {SdpText::StreamLabel{"PA_1|TR_1", "TR_1", 77}, SdpText::StreamLabel{"PA_2|TR_2", "TR_2", 88}});
        QVERIFY(out.contains(QLatin1String("a=msid:PA_1|TR_1 TR_1\r\n")));
        QVERIFY(out.contains(QLatin1String("a=ssrc:77 cname:abc\r\na=ssrc:77 msid:PA_1|TR_1 TR_1\r\n")));
        QVERIFY(!out.contains(QLatin1String("webrtcbin x")));
        QVERIFY(!out.contains(QLatin1String("TR_2")));  // inactive section: no stream
        // The inactive section also loses its old ssrc line, and no section is dropped.
        QVERIFY(!out.contains(QLatin1String("a=ssrc:6")));
        QCOMPARE(SdpText::media(out).size(), 3);
    }
};

QTEST_GUILESS_MAIN(VoiceMediaLogicTest)
#include "tst_voice_media_logic.moc"
