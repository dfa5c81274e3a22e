#pragma once

#include "core/common/JsonRead.h"
#include "core/common/Scheduler.h"
#include "core/net/RpcResult.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kaleidra {

class WebSocketChannel;

// The socket under NetworkController: opens and reopens the WebSocket, writes
// frames, keeps request/response calls until their "rpc:result" or time-out,
// pings while signed in, and decodes what arrives. What the frames mean is the
// controller's business; it learns about the link through the hooks, which are
// called at once, from inside the link's work.
class RealtimeLink final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> changed;         // after every change of the link's state
        std::function<bool()> hasCredentials;  // whether a reconnection can sign in again
        std::function<void()> reconnected;     // a reconnection with credentials: sign in again
        std::function<void(const QString& event, json::Json object)> event;  // every frame but "rpc:result"
    };

    static constexpr Scheduler::Duration kRpcTimeout{10'000};
    static constexpr Scheduler::Duration kPingInterval{30'000};
    static constexpr Scheduler::Duration kReconnectDelay{3'000};
    static constexpr int kMaxReconnectAttempts = 10;

    RealtimeLink(Scheduler& scheduler, QString backendUrl, Hooks hooks, QObject* parent = nullptr);
    ~RealtimeLink() override;

    // "https://" -> "wss://", then "http://" -> "ws://" (first occurrence each), then "/ws".
    static QString webSocketUrl(const QString& backendUrl);

    void open();
    void close();

    bool isConnected() const { return isConnected_; }
    bool isAuthenticated() const { return isAuthenticated_; }
    bool shouldReconnect() const { return shouldReconnect_; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    bool hasSocket() const { return !channel_.isNull(); }

    // Session facts the link acts on: pings and reconnection follow the sign-in.
    void setAuthenticated(bool authenticated) { isAuthenticated_ = authenticated; }
    void setLastError(std::optional<QString> error) { lastError_ = std::move(error); }

    QString nextRequestId();
    // A request/response call: `complete` gets the answer, "rpc_timeout", a send
    // error, or at once an answer with "socket_not_connected".
    void call(const QString& event, const json::OrderedJson& payload, std::function<void(const RpcResult&)> complete);
    // A frame without an answer; only logged when it cannot be written.
    void send(const QString& event, const json::OrderedJson& fields);
    void startPing();
    void stopPing();

    // Decodes one incoming text frame. Bad frames are dropped with a log line.
    void receive(const QString& frame);

private:
    struct Pending {
        Scheduler::TimerId timer = Scheduler::kNoTimer;
        std::function<void(const RpcResult&)> complete;
    };

    void changed() { hooks_.changed(); }
    void dropChannel();
    void finishPending(qint64 id, const RpcResult& result);
    void sendPing();
    void onChannelError(const QString& text);
    void onChannelClosed();
    void onBinaryFrame();
    void scheduleReconnect();
    void handleRpcResult(json::Json object);

    Scheduler& scheduler_;
    const QString backendUrl_;
    Hooks hooks_;

    QPointer<WebSocketChannel> channel_;
    bool isConnected_ = false;
    bool isAuthenticated_ = false;
    bool shouldReconnect_ = false;
    std::optional<QString> baseUrl_;
    int reconnectAttempts_ = 0;
    Scheduler::TimerId reconnectTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId pingTimer_ = Scheduler::kNoTimer;
    qint64 requestCounter_ = 0;
    std::map<qint64, Pending> pending_;
    std::optional<QString> lastError_;
};

}  // namespace kaleidra
