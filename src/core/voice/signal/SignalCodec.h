#pragma once

#include "core/voice/signal/livekit_signal.pb.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kaleidra::voice {

// One LiveKit signalling message per binary WebSocket message. Decoding never
// throws: anything that is not a well-formed message of the expected type, or is
// larger than the limit, gives nothing.
class SignalCodec {
public:
    static constexpr std::size_t kMaxMessageBytes = 1u << 20;

    static std::string encode(const livekit::SignalRequest& message);
    static std::string encode(const livekit::SignalResponse& message);
    static std::optional<livekit::SignalRequest> decodeRequest(std::string_view bytes);
    static std::optional<livekit::SignalResponse> decodeResponse(std::string_view bytes);

    // Short names for logs: "offer", "trickle", "ping_req", ...; "empty" when no member is set.
    static const char* kindName(const livekit::SignalRequest& message);
    static const char* kindName(const livekit::SignalResponse& message);
};

// TrickleRequest.candidateInit: the JSON of an RTCIceCandidateInit,
// {"candidate": "candidate:...", "sdpMid": "0", "sdpMLineIndex": 0, "usernameFragment": "..."}.
struct IceCandidateInit {
    std::string candidate;  // empty: end of candidates
    std::optional<std::string> sdpMid;
    std::optional<int> sdpMLineIndex;
    std::optional<std::string> usernameFragment;

    // Nothing unless a JSON object whose "candidate" is a string (other keys optional).
    static std::optional<IceCandidateInit> fromJson(std::string_view json);
    std::string toJson() const;
};

}  // namespace kaleidra::voice
