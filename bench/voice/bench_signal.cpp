// Signalling codec: decoding the frames a busy room sends most (speaker updates,
// participant updates, trickle) and encoding the client's pings and candidates.
#include "core/voice/livekit/LiveKitRoom.h"
#include "core/voice/livekit/SignalClient.h"

#include <benchmark/benchmark.h>

using namespace kaleidra;
using namespace kaleidra::voice;

namespace {

// Encodes a response with SignalCodec and wraps the bytes in a QByteArray, so the decode
// benchmarks read the same bytes the client would receive.
QByteArray frameOf(const livekit::SignalResponse& m) { return QByteArray::fromStdString(SignalCodec::encode(m)); }

// Eight speaker entries, PA_0 to PA_7, each at level 0.5; only even indices are active, so four of
// the eight are.
QByteArray speakersFrame() {
    livekit::SignalResponse m;
    for (int i = 0; i < 8; ++i) {
        auto* s = m.mutable_speakers_changed()->add_speakers();
        s->set_sid("PA_" + std::to_string(i));
        s->set_level(0.5f);
        s->set_active(i % 2 == 0);
    }
    return frameOf(m);
}

// Eight participants, each ACTIVE with one microphone audio track; identities run u-1000 to u-1007
// and tracks TR_AM0 to TR_AM7.
QByteArray updateFrame() {
    livekit::SignalResponse m;
    for (int i = 0; i < 8; ++i) {
        auto* p = m.mutable_update()->add_participants();
        p->set_sid("PA_" + std::to_string(i));
        p->set_identity("u-100" + std::to_string(i));
        p->set_state(livekit::ParticipantInfo::ACTIVE);
        auto* t = p->add_tracks();
        t->set_sid("TR_AM" + std::to_string(i));
        t->set_type(livekit::AUDIO);
        t->set_source(livekit::MICROPHONE);
    }
    return frameOf(m);
}

void BM_DecodeSpeakers(benchmark::State& state) {
    // The frame is built once outside the loop, so only SignalClient::decode is timed.
    const QByteArray frame = speakersFrame();
    for (auto _ : state) benchmark::DoNotOptimize(SignalClient::decode(frame));
    // Throughput is the number of iterations times the frame size; for example, 1000 iterations of
    // a 300-byte frame count as 300000 bytes.
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_DecodeSpeakers);

void BM_DecodeParticipantUpdate(benchmark::State& state) {
    const QByteArray frame = updateFrame();
    for (auto _ : state) benchmark::DoNotOptimize(SignalClient::decode(frame));
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_DecodeParticipantUpdate);

void BM_EncodeTrickle(benchmark::State& state) {
    IceCandidateInit init;
    init.candidate = "candidate:1 1 UDP 2015363327 192.0.2.2 50123 typ host";
    init.sdpMLineIndex = 0;
    init.sdpMid = "0";
    // The request is rebuilt every iteration, so the timing includes the candidate's toJson and
    // the message setup as well as the encode.
    for (auto _ : state) {
        livekit::SignalRequest r;
        r.mutable_trickle()->set_candidateinit(init.toJson());
        r.mutable_trickle()->set_target(livekit::SUBSCRIBER);
        benchmark::DoNotOptimize(SignalCodec::encode(r));
    }
}
BENCHMARK(BM_EncodeTrickle);

void BM_ReadSubscriberOffer(benchmark::State& state) {
    // One data-channel section (mid 0) followed by eight audio sections (mids 1 to 8), each
    // carrying an msid of PA_i|TR_AMi.
    QString sdp = QStringLiteral("v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n");
    for (int i = 1; i <= 8; ++i) {
        sdp += QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:%1\r\na=msid:PA_%1|TR_AM%1 TR_AM%1\r\n"
                              "a=rtpmap:111 opus/48000/2\r\na=ssrc:%1 cname:x\r\n")
                   .arg(i);
    }
    // The SDP is built once above; only audioTracksOf runs in the loop.
    for (auto _ : state) benchmark::DoNotOptimize(LiveKitRoom::audioTracksOf(sdp));
}
BENCHMARK(BM_ReadSubscriberOffer);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
