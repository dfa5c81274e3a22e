/*
 * Builds, encodes and decodes the four message forms passed between windows, and cuts a byte
 * stream into frames. encodeFrame writes a message as one JSON object behind a 4-byte big-endian
 * length. FrameReader buffers incoming bytes and hands out one body at a time, refusing any length
 * above kMaxFrameBytes. decodeMessage accepts a body only when its type is known and every field
 * that type needs has the right JSON kind.
 */
#include "WindowMessage.h"

#include "core/common/JsonRead.h"

#include <QtEndian>

namespace kaleidra::ipc {

WindowMessage WindowMessage::hello(WindowId id) {
    WindowMessage m;
    m.kind = Kind::Hello;
    m.windowId = id;
    return m;
}

WindowMessage WindowMessage::call(qint64 callId, WindowId caller, const QString& method, const QString& argument) {
    WindowMessage m;
    m.kind = Kind::Call;
    m.callId = callId;
    m.caller = caller;
    m.method = method;
    m.argument = argument;
    return m;
}

WindowMessage WindowMessage::resultOf(qint64 callId, const std::optional<QString>& result) {
    WindowMessage m;
    m.kind = Kind::Result;
    m.callId = callId;
    m.result = result;
    return m;
}

WindowMessage WindowMessage::errorOf(qint64 callId, const QString& error) {
    WindowMessage m;
    m.kind = Kind::Error;
    m.callId = callId;
    m.error = error;
    return m;
}

QByteArray encodeFrame(const WindowMessage& message) {
    json::OrderedJson object;
    switch (message.kind) {
    case WindowMessage::Kind::Hello:
        object["type"] = "hello";
        object["windowId"] = message.windowId;
        break;
    case WindowMessage::Kind::Call:
        object["type"] = "call";
        object["callId"] = message.callId;
        object["caller"] = message.caller;
        object["method"] = json::toStd(message.method);
        object["argument"] = json::toStd(message.argument);
        break;
    case WindowMessage::Kind::Result:
        object["type"] = "result";
        object["callId"] = message.callId;
        // A result with no text is written as JSON null, which decodeMessage reads back as no
        // text.
        object["result"] = message.result ? json::OrderedJson(json::toStd(*message.result)) : json::OrderedJson();
        break;
    case WindowMessage::Kind::Error:
        object["type"] = "error";
        object["callId"] = message.callId;
        object["error"] = json::toStd(message.error);
        break;
    }
    const std::string body = json::dump(object);
    // Only the JSON body counts against the bound, not the 4-byte prefix; an oversized body gives
    // an empty frame.
    if (static_cast<qint64>(body.size()) > kMaxFrameBytes) return {};
    QByteArray frame(4, '\0');
    // A body of 27 bytes gets the prefix bytes 00 00 00 1B.
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    frame.append(body.data(), static_cast<qsizetype>(body.size()));
    return frame;
}

namespace {
bool readId(const json::Json& object, const char* name, qint64* out) {
    const auto it = object.find(name);
    // Only JSON integers are read, so a value written as 1.0 is refused.
    if (it == object.end() || !it->is_number_integer()) return false;
    *out = it->get<qint64>();
    return true;
}

bool readText(const json::Json& object, const char* name, QString* out) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return false;
    *out = json::fromStd(it->get<std::string>());
    return true;
}
}  // namespace

std::optional<WindowMessage> decodeMessage(const QByteArray& body, QString* why) {
    auto fail = [why](const QString& reason) -> std::optional<WindowMessage> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const auto parsed = json::parseObject(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (!parsed) return fail(QStringLiteral("not a JSON object"));
    const json::Json& object = *parsed;
    QString type;
    if (!readText(object, "type", &type)) return fail(QStringLiteral("no type"));

    WindowMessage m;
    if (type == QLatin1String("hello")) {
        m.kind = WindowMessage::Kind::Hello;
        // A window id must be zero or more.
        if (!readId(object, "windowId", &m.windowId) || m.windowId < 0) return fail(QStringLiteral("bad window id"));
        return m;
    }
    // Every type other than hello needs a call id, so an unknown type without one fails with "bad
    // call id" rather than "unknown type".
    if (!readId(object, "callId", &m.callId)) return fail(QStringLiteral("bad call id"));
    if (type == QLatin1String("call")) {
        m.kind = WindowMessage::Kind::Call;
        if (!readId(object, "caller", &m.caller)) return fail(QStringLiteral("bad caller"));
        // The method must not be empty, while the argument may be.
        if (!readText(object, "method", &m.method) || m.method.isEmpty()) return fail(QStringLiteral("bad method"));
        if (!readText(object, "argument", &m.argument)) return fail(QStringLiteral("bad argument"));
        return m;
    }
    if (type == QLatin1String("result")) {
        m.kind = WindowMessage::Kind::Result;
        const auto it = object.find("result");
        if (it == object.end()) return fail(QStringLiteral("no result"));
        // The result must be a string or null; a missing result, a number or any other kind fails.
        if (it->is_string()) {
            m.result = json::fromStd(it->get<std::string>());
        } else if (!it->is_null()) {
            return fail(QStringLiteral("bad result"));
        }
        return m;
    }
    if (type == QLatin1String("error")) {
        m.kind = WindowMessage::Kind::Error;
        if (!readText(object, "error", &m.error)) return fail(QStringLiteral("bad error"));
        return m;
    }
    return fail(QStringLiteral("unknown type"));
}

FrameReader::Status FrameReader::next(QByteArray* body) {
    if (buffer_.size() < 4) return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    // The length is checked before waiting for the body, so a huge prefix is refused at once
    // rather than buffered.
    if (length > static_cast<quint32>(kMaxFrameBytes)) return Status::Oversized;
    if (buffer_.size() < 4 + static_cast<qsizetype>(length)) return Status::NeedMore;
    *body = buffer_.mid(4, length);
    // Only the consumed frame is removed: a buffer of 4+10+3 bytes yields a 10-byte body and keeps
    // 3 bytes for the next call.
    buffer_.remove(0, 4 + length);
    return Status::Frame;
}

}  // namespace kaleidra::ipc
