#pragma once

#include "core/common/JsonRead.h"

#include <QString>

#include <string>
#include <string_view>

// The wire form of the realtime link: every frame is one JSON object in a text
// frame. Outgoing frames are {"event", "requestId", "payload"} in that order;
// incoming ones carry their fields beside "event".
namespace kaleidra::frame {

// Real events nest a few levels at most. Deeper input is refused before anything
// copies or prints it, since those walk the tree recursively.
inline constexpr int kMaxDepth = 64;

struct Decoded {
    enum class Status { Object, NotAnObject, Invalid };
    Status status = Status::Invalid;
    json::Json value;  // the parsed object when status is Object
    QString error;     // why the frame is Invalid
};

// Never throws, whatever the bytes.
Decoded decode(std::string_view utf8);

// True when `utf8` opens more than `limit` arrays/objects at once (strings are skipped).
bool nestsDeeperThan(std::string_view utf8, int limit);

// {"event": event, then the members of `fields` in their order}.
std::string encode(const QString& event, const json::OrderedJson& fields);

// {"event", "requestId", "payload"}; the payload is written even when empty.
std::string encodeRequest(const QString& event, const QString& requestId, const json::OrderedJson& payload);

}  // namespace kaleidra::frame
