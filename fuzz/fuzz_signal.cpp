// libFuzzer target: the LiveKit signalling decoder the room server runs on every
// message a client sends, and the candidate JSON inside trickle messages. A decoded
// message must encode and decode again to the same bytes.
#include "core/voice/signal/SignalCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kaleidra::voice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto request = SignalCodec::decodeRequest(bytes)) {
        (void)SignalCodec::kindName(*request);
        if (request->has_trickle()) {
            if (const auto init = IceCandidateInit::fromJson(request->trickle().candidateinit())) {
                if (!IceCandidateInit::fromJson(init->toJson())) std::abort();
            }
        }
        const std::string again = SignalCodec::encode(*request);
        const auto back = SignalCodec::decodeRequest(again);
        if (!back || SignalCodec::encode(*back) != again) std::abort();
    }
    if (const auto response = SignalCodec::decodeResponse(bytes)) (void)SignalCodec::kindName(*response);
    (void)IceCandidateInit::fromJson(bytes);
    return 0;
}
