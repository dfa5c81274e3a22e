/*
 * Turns LiveKit signalling requests and responses into protobuf bytes and back, names a message's
 * set member for logs, and reads and writes the JSON of an ICE candidate. Both decoders go through
 * one template that checks the size limit before parsing, so requests and responses are rejected
 * by the same rules. The JSON side parses with exceptions off and dumps with replacement, so
 * malformed text gives nothing or replaced characters instead of an exception.
 */
#include "core/voice/signal/SignalCodec.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace kaleidra::voice {

namespace {

template <typename Message>
std::optional<Message> decode(std::string_view bytes) {
    // The size check comes first and also keeps the cast to int below in range: the limit is 1
    // MiB, far under INT_MAX, so a 3 GiB buffer is refused here rather than turning into a
    // negative length.
    if (bytes.size() > SignalCodec::kMaxMessageBytes) return std::nullopt;
    Message message;
    // Malformed bytes fail here. A well-formed message with no member set, such as zero bytes,
    // still decodes, and kindName then reports it as "empty".
    if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
    return message;
}

}  // namespace

std::string SignalCodec::encode(const livekit::SignalRequest& message) { return message.SerializeAsString(); }
std::string SignalCodec::encode(const livekit::SignalResponse& message) { return message.SerializeAsString(); }

std::optional<livekit::SignalRequest> SignalCodec::decodeRequest(std::string_view bytes) {
    return decode<livekit::SignalRequest>(bytes);
}

std::optional<livekit::SignalResponse> SignalCodec::decodeResponse(std::string_view bytes) {
    return decode<livekit::SignalResponse>(bytes);
}

const char* SignalCodec::kindName(const livekit::SignalRequest& message) {
    using R = livekit::SignalRequest;
    // Each listed member maps to a string literal, so the returned pointer stays valid for the
    // whole program; the unset case and any member the switch does not list fall through to
    // "empty".
    switch (message.message_case()) {
    case R::kOffer: return "offer";
    case R::kAnswer: return "answer";
    case R::kTrickle: return "trickle";
    case R::kAddTrack: return "add_track";
    case R::kMute: return "mute";
    case R::kSubscription: return "subscription";
    case R::kTrackSetting: return "track_setting";
    case R::kLeave: return "leave";
    case R::kSyncState: return "sync_state";
    case R::kPing: return "ping";
    case R::kPingReq: return "ping_req";
    case R::MESSAGE_NOT_SET: break;
    }
    return "empty";
}

const char* SignalCodec::kindName(const livekit::SignalResponse& message) {
    using R = livekit::SignalResponse;
    // Same mapping for responses; an unset or unlisted member gives "empty".
    switch (message.message_case()) {
    case R::kJoin: return "join";
    case R::kAnswer: return "answer";
    case R::kOffer: return "offer";
    case R::kTrickle: return "trickle";
    case R::kUpdate: return "update";
    case R::kTrackPublished: return "track_published";
    case R::kLeave: return "leave";
    case R::kMute: return "mute";
    case R::kSpeakersChanged: return "speakers_changed";
    case R::kRoomUpdate: return "room_update";
    case R::kConnectionQuality: return "connection_quality";
    case R::kRefreshToken: return "refresh_token";
    case R::kTrackUnpublished: return "track_unpublished";
    case R::kPong: return "pong";
    case R::kReconnect: return "reconnect";
    case R::kPongResp: return "pong_resp";
    case R::kSubscriptionResponse: return "subscription_response";
    case R::MESSAGE_NOT_SET: break;
    }
    return "empty";
}

std::optional<IceCandidateInit> IceCandidateInit::fromJson(std::string_view json) {
    // With exceptions off, bad JSON yields a discarded value, which is checked next together with
    // the object test, so an array or a bare string is refused too.
    const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto candidate = j.find("candidate");
    if (candidate == j.end() || !candidate->is_string()) return std::nullopt;
    IceCandidateInit init;
    init.candidate = candidate->get<std::string>();
    if (const auto mid = j.find("sdpMid"); mid != j.end() && mid->is_string()) init.sdpMid = mid->get<std::string>();
    // Only an integer that fits a non-negative int is kept: 0 or 3 is stored, while -1, 1.0 or
    // 2147483648 leave sdpMLineIndex unset rather than failing the whole candidate.
    if (const auto index = j.find("sdpMLineIndex"); index != j.end() && index->is_number_integer()) {
        const auto value = index->get<long long>();
        if (value >= 0 && value <= std::numeric_limits<int>::max()) init.sdpMLineIndex = static_cast<int>(value);
    }
    // Optional keys of the wrong type are ignored the same way, so {"candidate":"","sdpMid":5}
    // gives an end-of-candidates entry with no mid.
    if (const auto ufrag = j.find("usernameFragment"); ufrag != j.end() && ufrag->is_string()) {
        init.usernameFragment = ufrag->get<std::string>();
    }
    return init;
}

std::string IceCandidateInit::toJson() const {
    // ordered_json keeps insertion order, so the output always starts with candidate and leaves
    // out unset keys, e.g. {"candidate":"...","sdpMLineIndex":0}.
    nlohmann::ordered_json j;
    j["candidate"] = candidate;
    if (sdpMid) j["sdpMid"] = *sdpMid;
    if (sdpMLineIndex) j["sdpMLineIndex"] = *sdpMLineIndex;
    if (usernameFragment) j["usernameFragment"] = *usernameFragment;
    // Candidate text from outside may hold bytes that are not UTF-8: replace, never throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kaleidra::voice
