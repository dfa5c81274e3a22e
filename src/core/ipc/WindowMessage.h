#pragma once

#include "core/ipc/WindowChannel.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kaleidra::ipc {

// One message between two windows. On the wire: a 4-byte big-endian length, then
// that many bytes of one JSON object:
//   {"type":"hello","windowId":N}
//   {"type":"call","callId":N,"caller":N,"method":"...","argument":"..."}
//   {"type":"result","callId":N,"result":"..." or null}
//   {"type":"error","callId":N,"error":"..."}
struct WindowMessage {
    enum class Kind { Hello, Call, Result, Error };
    Kind kind = Kind::Hello;
    WindowId windowId = 0;  // hello
    qint64 callId = 0;      // call, result, error
    WindowId caller = 0;    // call
    QString method;
    QString argument;
    std::optional<QString> result;
    QString error;

    static WindowMessage hello(WindowId id);
    static WindowMessage call(qint64 callId, WindowId caller, const QString& method, const QString& argument);
    static WindowMessage resultOf(qint64 callId, const std::optional<QString>& result);
    static WindowMessage errorOf(qint64 callId, const QString& error);
};

// Larger frames are refused: nothing the windows say to each other comes near it.
inline constexpr qint64 kMaxFrameBytes = 64 * 1024;

// The whole frame (length prefix included); empty when the message passes the bound.
QByteArray encodeFrame(const WindowMessage& message);
// Nullopt (with the reason) for anything that is not exactly one of the forms above.
std::optional<WindowMessage> decodeMessage(const QByteArray& body, QString* why);

// Collects bytes and hands out whole frame bodies.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, Oversized };
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    Status next(QByteArray* body);

private:
    QByteArray buffer_;
};

}  // namespace kaleidra::ipc
