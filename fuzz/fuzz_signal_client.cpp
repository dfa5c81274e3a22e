// libFuzzer target: the client side of the voice signalling: the decoder on server
// frames, and what reads their free text (the SDP of offers, ICE candidate JSON).
#include "core/voice/livekit/LiveKitRoom.h"
#include "core/voice/livekit/SignalClient.h"

#include <cstddef>
#include <cstdint>

using namespace kaleidra::voice;

namespace {
std::size_t g_sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto message = SignalClient::decode(frame);
    if (!message) return 0;
    g_sink += std::char_traits<char>::length(SignalCodec::kindName(*message));
    if (message->has_offer() || message->has_answer()) {
        const QString sdp = QString::fromStdString(message->has_offer() ? message->offer().sdp() : message->answer().sdp());
        g_sink += static_cast<std::size_t>(LiveKitRoom::audioTracksOf(sdp).size() + LiveKitRoom::midsOf(sdp).size());
    }
    if (message->has_trickle()) {
        if (const auto init = IceCandidateInit::fromJson(message->trickle().candidateinit())) {
            g_sink += init->candidate.size() + init->toJson().size();
        }
    }
    if (message->has_join()) g_sink += static_cast<std::size_t>(message->join().other_participants_size());
    return 0;
}
