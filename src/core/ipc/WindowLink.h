#pragma once

#include "core/common/ContextCallback.h"
#include "core/common/Scheduler.h"
#include "core/ipc/WindowChannel.h"
#include "core/ipc/WindowMessage.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class QLocalSocket;

namespace kaleidra::ipc {

// Why a call failed; the texts reach the callers' log lines.
inline const QString kErrorWindowGone = QStringLiteral("window gone");
inline const QString kErrorTimeout = QStringLiteral("timeout");
inline const QString kErrorUnknownWindow = QStringLiteral("unknown window");
inline const QString kErrorTooLarge = QStringLiteral("message too large");
inline const QString kErrorNoHandler = QStringLiteral("no handler");

// A call that got no answer fails after this long.
inline constexpr Scheduler::Duration kCallTimeout{10000};
// The other side must say who it is within this long after connecting.
inline constexpr Scheduler::Duration kHelloTimeout{5000};

// One connected pair of windows over a local socket: frames in and out, the
// hello, calls in both directions with their answers. Anything the other side
// sends that is not exactly one of the message forms closes the link (logged):
// a peer that speaks wrongly is not trusted further. Every outgoing call ends once:
// with its answer, after kCallTimeout, or when the link closes.
class WindowLink : public QObject {
    Q_OBJECT
public:
    using CallHandler = std::function<void(const QString& method, const QString& argument, WindowId caller,
                                           WindowChannel::Reply reply)>;

    // Takes ownership of the connected `socket`.
    WindowLink(QLocalSocket* socket, Scheduler& scheduler, WindowId ownId, QObject* parent = nullptr);
    ~WindowLink() override;

    // The other side's first message; the handler accepts it (accept()) or closes the link.
    void setHelloHandler(std::function<void(WindowId claimed)> handler) { helloHandler_ = std::move(handler); }
    void setCallHandler(CallHandler handler) { callHandler_ = std::move(handler); }
    // Runs once, when the link has closed for any reason.
    void setClosedHandler(std::function<void()> handler) { closedHandler_ = std::move(handler); }

    // Sends this window's hello (once).
    void sendHello();
    // Reads what has already arrived without waiting for the event loop (after a stall).
    void readPending();
    // Calls are taken from the other side once its id is accepted.
    void accept(WindowId peer) { peer_ = peer; }
    std::optional<WindowId> peerId() const { return peer_; }
    bool isOpen() const { return !closed_; }

    void call(const QString& method, const QString& argument, ContextCallback<WindowCallOutcome> done);
    // Logs `reason` (when not empty), fails the open calls and drops the connection.
    void close(const QString& reason);

private:
    struct PendingCall {
        ContextCallback<WindowCallOutcome> done;
        Scheduler::TimerId timer = Scheduler::kNoTimer;
    };

    void onReadyRead();
    void handle(const WindowMessage& message);
    void complete(qint64 callId, WindowCallOutcome outcome);
    bool send(const WindowMessage& message);
    void sendReply(qint64 callId, const std::optional<QString>& result);
    QString describePeer() const;

    QLocalSocket* socket_;
    Scheduler& scheduler_;
    WindowId ownId_;
    std::optional<WindowId> peer_;
    bool helloSeen_ = false;
    bool helloSent_ = false;
    bool closed_ = false;
    FrameReader reader_;
    qint64 nextCallId_ = 1;
    std::map<qint64, PendingCall> pending_;
    std::function<void(WindowId)> helloHandler_;
    CallHandler callHandler_;
    std::function<void()> closedHandler_;
};

}  // namespace kaleidra::ipc
