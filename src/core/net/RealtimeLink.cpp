/*
 * Keeps one WebSocket to the backend and turns it into request/response calls, one-way frames and
 * pushed events. open() replaces any earlier channel and wires its signals to receive and to the
 * error and close handlers. An error or a qualifying close schedules a new open after
 * kReconnectDelay, for up to kMaxReconnectAttempts tries. call() records a Pending entry with a
 * kRpcTimeout timer under a fresh request id, and finishPending settles it at most once: from the
 * matching rpc:result, the time-out or a send failure. State changes go out through
 * hooks_.changed, and every other decoded frame through hooks_.event.
 */
#include "RealtimeLink.h"

#include "core/common/Logger.h"
#include "core/net/FrameCodec.h"
#include "core/net/WebSocketChannel.h"

namespace kaleidra {

namespace {
const QString kTag = QStringLiteral("[NetworkController] ");

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
}  // namespace

RealtimeLink::RealtimeLink(Scheduler& scheduler, QString backendUrl, Hooks hooks, QObject* parent)
    : QObject(parent), scheduler_(scheduler), backendUrl_(std::move(backendUrl)), hooks_(std::move(hooks)) {}

// Cancels every timer whose callback captures this. Pending callbacks are dropped without being
// called.
RealtimeLink::~RealtimeLink() {
    scheduler_.cancel(reconnectTimer_);
    scheduler_.cancel(pingTimer_);
    for (auto& [id, pending] : pending_) scheduler_.cancel(pending.timer);
    if (channel_) {
        channel_->disconnect(this);  // nothing may reach this half-destroyed object
        delete channel_.data();
    }
}

QString RealtimeLink::webSocketUrl(const QString& backendUrl) {
    QString url = backendUrl;
    qsizetype at = url.indexOf(QLatin1String("https://"));
    if (at >= 0) url.replace(at, 8, QStringLiteral("wss://"));
    at = url.indexOf(QLatin1String("http://"));
    if (at >= 0) url.replace(at, 7, QStringLiteral("ws://"));
    return url + QStringLiteral("/ws");
}

// ---- connection ----

void RealtimeLink::open() {
    // During a reconnection (attempts above zero) only the channel is dropped, so the attempt
    // count survives. A fresh open goes through close(), which resets the count, stops pinging and
    // clears the sign-in.
    scheduler_.cancel(reconnectTimer_);
    reconnectTimer_ = Scheduler::kNoTimer;
    if (reconnectAttempts_ > 0) {
        dropChannel();
    } else {
        close();
    }

    const QString url = webSocketUrl(backendUrl_);
    // scheduleReconnect refuses while baseUrl_ is unset, so a link that was never opened never
    // reconnects.
    baseUrl_ = backendUrl_;
    shouldReconnect_ = true;
    klog(kTag + QStringLiteral("Connecting to: ") + url + QStringLiteral(" (attempt ") +
         QString::number(reconnectAttempts_ + 1) + QStringLiteral(")"));

    QString error;
    WebSocketChannel* channel = WebSocketChannel::open(QUrl(url), &error, this);
    // A failed open counts as an attempt through scheduleReconnect. Example: after the tenth
    // failed attempt, the next schedule hits the limit, resets the count to 0 and sets no timer.
    if (!channel) {
        klog(kTag + QStringLiteral("Connection error: ") + error);
        isConnected_ = false;
        lastError_ = error;
        changed();
        scheduleReconnect();
        return;
    }
    channel_ = channel;
    QObject::connect(channel, &WebSocketChannel::textReceived, this, &RealtimeLink::receive);
    QObject::connect(channel, &WebSocketChannel::binaryReceived, this, &RealtimeLink::onBinaryFrame);
    QObject::connect(channel, &WebSocketChannel::errorOccurred, this, &RealtimeLink::onChannelError);
    QObject::connect(channel, &WebSocketChannel::closed, this, &RealtimeLink::onChannelClosed);

    isConnected_ = true;
    // Read before the count is reset. A first open never triggers the reconnected hook.
    const bool reconnection = reconnectAttempts_ > 0;
    reconnectAttempts_ = 0;
    changed();
    klog(kTag + QStringLiteral("WebSocket connected"));
    if (reconnection && hooks_.hasCredentials()) hooks_.reconnected();
}

// Disconnecting in dropChannel keeps the old socket's close from reaching onChannelClosed, so no
// reconnection is scheduled.
void RealtimeLink::close() {
    stopPing();
    shouldReconnect_ = false;
    scheduler_.cancel(reconnectTimer_);
    reconnectTimer_ = Scheduler::kNoTimer;
    reconnectAttempts_ = 0;
    dropChannel();
    isConnected_ = false;
    isAuthenticated_ = false;
    changed();
}

// Unsubscribes first, so the old socket's close never reaches the handlers.
void RealtimeLink::dropChannel() {
    // deleteLater defers the deletion to the Qt event loop.
    if (!channel_) return;
    WebSocketChannel* channel = channel_;
    channel_ = nullptr;
    channel->disconnect(this);
    channel->close();
    channel->deleteLater();
}

// The channel stays in channel_ here; the next open drops it.
void RealtimeLink::onChannelError(const QString& text) {
    klog(kTag + QStringLiteral("WebSocket error: ") + text);
    isConnected_ = false;
    isAuthenticated_ = false;
    lastError_ = text;
    changed();
    scheduleReconnect();
}

void RealtimeLink::onChannelClosed() {
    klog(kTag + QStringLiteral("WebSocket closed"));
    const bool wasAuthenticated = isAuthenticated_;
    const bool credentialsKnown = hooks_.hasCredentials();
    isConnected_ = false;
    isAuthenticated_ = false;
    changed();
    // Example: a first connection that closes before sign-in, with no credentials known and no
    // attempts counted, is not retried.
    if (shouldReconnect_ && (wasAuthenticated || reconnectAttempts_ > 0 || credentialsKnown)) scheduleReconnect();
}

void RealtimeLink::scheduleReconnect() {
    // Returns without counting an attempt when reconnection is off or the link was never opened.
    if (!shouldReconnect_ || !baseUrl_) return;
    if (reconnectAttempts_ >= kMaxReconnectAttempts) {
        klog(kTag + QStringLiteral("Max reconnection attempts reached"));
        reconnectAttempts_ = 0;
        return;
    }
    ++reconnectAttempts_;
    klog(kTag + QStringLiteral("Scheduling reconnection attempt %1 in %2s")
                    .arg(reconnectAttempts_)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(kReconnectDelay).count()));
    scheduler_.cancel(reconnectTimer_);
    reconnectTimer_ = scheduler_.singleShot(kReconnectDelay, this, [this] {
        reconnectTimer_ = Scheduler::kNoTimer;
        // Checked again when the timer fires, since the flags may have changed during the delay.
        if (!shouldReconnect_ || !baseUrl_) return;
        klog(kTag + QStringLiteral("Attempting reconnection..."));
        open();
    });
}

// ---- frames out ----

QString RealtimeLink::nextRequestId() { return QString::number(++requestCounter_); }

void RealtimeLink::call(const QString& event, const json::OrderedJson& payload,
                             std::function<void(const RpcResult&)> complete) {
    // No pending entry or timer is created. complete runs before call returns, with an answer
    // whose ok is false, not a failed result.
    if (!channel_ || !isConnected_) {
        klog(kTag + QStringLiteral("RPC called while disconnected: ") + event);
        complete(RpcResult::answered({{"ok", false}, {"error", "socket_not_connected"}}));
        return;
    }
    // The entry is stored before sending, so a send failure can settle it through finishPending.
    const qint64 id = ++requestCounter_;
    const std::string frame = frame::encodeRequest(event, QString::number(id), payload);
    Pending& pending = pending_[id];
    pending.complete = std::move(complete);
    // Only the id is captured. Once the call is settled the entry is gone, and this timer is
    // cancelled or finds nothing.
    pending.timer = scheduler_.singleShot(kRpcTimeout, this, [this, id] {
        finishPending(id, RpcResult::failedWith(QStringLiteral("rpc_timeout")));
    });
    QString error;
    if (!channel_->sendText(json::fromStd(frame), &error)) finishPending(id, RpcResult::failedWith(error));
}

void RealtimeLink::finishPending(qint64 id, const RpcResult& result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // The entry is moved out and erased before complete runs, so a late answer or time-out for the
    // same id finds nothing.
    Pending pending = std::move(it->second);
    pending_.erase(it);
    scheduler_.cancel(pending.timer);
    if (pending.complete) pending.complete(result);
}

void RealtimeLink::send(const QString& event, const json::OrderedJson& fields) {
    if (!channel_) return;
    QString error;
    if (!channel_->sendText(json::fromStd(frame::encode(event, fields)), &error)) {
        klog(kTag + QStringLiteral("Send error: ") + error);
    }
}

// ---- keep-alive ----

void RealtimeLink::startPing() {
    stopPing();
    // The periodic timer keeps firing until stopPing, but sends only while connected and signed
    // in.
    pingTimer_ = scheduler_.periodic(kPingInterval, this, [this] {
        if (isConnected_ && isAuthenticated_) sendPing();
    });
    klog(kTag + QStringLiteral("Ping timer started (interval: 30s)"));
}

void RealtimeLink::stopPing() {
    scheduler_.cancel(pingTimer_);
    pingTimer_ = Scheduler::kNoTimer;
}

void RealtimeLink::sendPing() {
    if (!channel_ || !isConnected_) return;
    // A ping takes a request id but no pending entry, so handleRpcResult drops any answer to it.
    const std::string frame = frame::encodeRequest(QStringLiteral("ping"), nextRequestId(), json::OrderedJson::object());
    QString error;
    if (channel_->sendText(json::fromStd(frame), &error)) {
        klog(kTag + QStringLiteral("Ping sent"));
    } else {
        klog(kTag + QStringLiteral("Ping error: ") + error);
    }
}

// ---- frames in ----

void RealtimeLink::receive(const QString& frame) {
    const QByteArray utf8 = frame.toUtf8();
    frame::Decoded decoded = frame::decode(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (decoded.status == frame::Decoded::Status::Invalid) {
        klog(kTag + QStringLiteral("Error parsing message: ") + decoded.error);
        return;
    }
    // A frame that decodes to a non-object is dropped without a log line.
    if (decoded.status == frame::Decoded::Status::NotAnObject) return;

    const std::optional<QString> event = json::readOptionalString(decoded.value, {"event"});
    klog(kTag + QStringLiteral("Received event: ") + orNull(event));
    if (event == QLatin1String("rpc:result")) {
        handleRpcResult(std::move(decoded.value));
    } else {
        // A frame without a string "event" still reaches the hook, with an empty name.
        hooks_.event(event.value_or(QString()), std::move(decoded.value));
    }
}

void RealtimeLink::onBinaryFrame() {
    klog(kTag + QStringLiteral("Error parsing message: binary frame, expected text"));
}

void RealtimeLink::handleRpcResult(json::Json object) {
    const json::Json* idValue = json::member(object, {"requestId"});
    if (!idValue) return;
    std::optional<qint64> id;
    // The id may be an integer or decimal text, so 7 and "7" both settle call 7; text such as
    // "abc" is dropped.
    if (idValue->is_number_integer() || idValue->is_number_unsigned()) {
        id = json::toInt(*idValue);
    } else {
        bool ok = false;
        const qint64 parsed = json::textOf(*idValue).toLongLong(&ok, 10);
        if (ok) id = parsed;
    }
    // Unknown ids, such as answers to pings or to calls that already timed out, are dropped.
    if (!id || pending_.find(*id) == pending_.end()) return;
    finishPending(*id, RpcResult::answered(std::move(object)));
}

}  // namespace kaleidra
