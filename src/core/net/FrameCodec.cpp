/*
 * Reads and writes the realtime link's JSON text frames. decode() first scans the raw bytes with
 * nestsDeeperThan, skipping string contents through skipString. It parses only input whose bracket
 * depth stays within kMaxDepth, then sorts the result into object, non-object or invalid. encode()
 * and encodeRequest() build ordered objects, so "event" is written first.
 */
#include "FrameCodec.h"

#include <cstring>

namespace kaleidra::frame {

namespace {
// Index just past the quote that closes the string opened before `from`, or npos.
// Strings are most of a chat frame: memchr finds their ends far faster than a
// loop over each character.
std::size_t skipString(std::string_view text, std::size_t from) {
    for (;;) {
        const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
        if (!hit) return std::string_view::npos;
        const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;  // not escaped
        from = quote + 1;
    }
}
}  // namespace

bool nestsDeeperThan(std::string_view utf8, int limit) {
    int depth = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        switch (utf8[i]) {
            case '"':
                i = skipString(utf8, i + 1);
                // An unterminated string ends the scan with false, leaving the text to the parser.
                if (i == std::string_view::npos) return false;
                --i;  // the loop steps past the closing quote
                break;
            case '[':
            case '{':
                // Example: with limit 64, the 65th "[" or "{" still open returns true at once,
                // before the rest is read.
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

Decoded decode(std::string_view utf8) {
    Decoded out;
    if (nestsDeeperThan(utf8, kMaxDepth)) {
        out.error = QStringLiteral("nesting deeper than %1 levels").arg(kMaxDepth);
        return out;
    }
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    json::Json value = json::Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        out.error = QStringLiteral("not valid JSON");
        return out;
    }
    if (!value.is_object()) {
        // A non-object frame leaves error empty; only Invalid carries a reason.
        out.status = Decoded::Status::NotAnObject;
        return out;
    }
    out.status = Decoded::Status::Object;
    out.value = std::move(value);
    return out;
}

std::string encode(const QString& event, const json::OrderedJson& fields) {
    json::OrderedJson frame = json::OrderedJson::object();
    frame["event"] = json::toStd(event);
    if (fields.is_object()) {
        // A member named "event" in fields overwrites the event value but keeps its first place;
        // non-object fields add nothing.
        for (auto it = fields.begin(); it != fields.end(); ++it) frame[it.key()] = it.value();
    }
    return json::dump(frame);
}

std::string encodeRequest(const QString& event, const QString& requestId, const json::OrderedJson& payload) {
    json::OrderedJson frame = json::OrderedJson::object();
    frame["event"] = json::toStd(event);
    frame["requestId"] = json::toStd(requestId);
    // A payload that is not an object is written as {}.
    frame["payload"] = payload.is_object() ? payload : json::OrderedJson::object();
    return json::dump(frame);
}

}  // namespace kaleidra::frame
