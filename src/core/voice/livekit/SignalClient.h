#pragma once

#include "core/common/Scheduler.h"
#include "core/voice/signal/SignalCodec.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QWebSocket;

namespace kaleidra::voice {

// The LiveKit signalling socket: "<server>/rtc" with the access token, one binary
// protobuf message per WebSocket message, pings at the server's interval and a
// time-out on silence. Reports each decoded message and, once, why it closed.
class SignalClient : public QObject {
    Q_OBJECT
public:
    using MessageHandler = std::function<void(const livekit::SignalResponse&)>;
    using ClosedHandler = std::function<void(const QString& reason)>;

    explicit SignalClient(Scheduler* scheduler, QObject* parent = nullptr);
    ~SignalClient() override;

    // The address of the signalling socket for a server address ("ws(s)://", or
    // "http(s)://" turned into it), with the connection parameters of protocol `protocol`.
    static QUrl rtcUrl(const QString& serverUrl, const QString& token, int protocol, bool autoSubscribe);

    void setHandlers(MessageHandler onMessage, ClosedHandler onClosed);
    void open(const QUrl& url);
    bool isOpen() const;
    void send(const livekit::SignalRequest& request);
    // Starts pinging every `interval`; no message at all for `timeout` closes the socket.
    void startPing(Scheduler::Duration interval, Scheduler::Duration timeout);
    // Closes without reporting.
    void close();

    // Decodes one server frame: the message, or none for a malformed one.
    static std::optional<livekit::SignalResponse> decode(const QByteArray& frame);

private:
    void onBinary(const QByteArray& frame);
    void fail(const QString& reason);
    void armTimeout();

    Scheduler* scheduler_;
    std::unique_ptr<QWebSocket> socket_;
    MessageHandler onMessage_;
    ClosedHandler onClosed_;
    bool closed_ = false;
    Scheduler::TimerId pingTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId timeoutTimer_ = Scheduler::kNoTimer;
    Scheduler::Duration timeout_{0};
    qint64 lastRttMs_ = 0;
    QObject timers_;
};

}  // namespace kaleidra::voice
