#include "FrameCodec.h"

namespace kaleidra::frame {

bool nestsDeeperThan(std::string_view utf8, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : utf8) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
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
    json::Json value = json::Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        out.error = QStringLiteral("not valid JSON");
        return out;
    }
    if (!value.is_object()) {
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
        for (auto it = fields.begin(); it != fields.end(); ++it) frame[it.key()] = it.value();
    }
    return json::dump(frame);
}

std::string encodeRequest(const QString& event, const QString& requestId, const json::OrderedJson& payload) {
    json::OrderedJson frame = json::OrderedJson::object();
    frame["event"] = json::toStd(event);
    frame["requestId"] = json::toStd(requestId);
    frame["payload"] = payload.is_object() ? payload : json::OrderedJson::object();
    return json::dump(frame);
}

}  // namespace kaleidra::frame
