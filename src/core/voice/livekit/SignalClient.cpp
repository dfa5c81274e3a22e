/*
 * Implements the signalling socket. rtcUrl builds its address, and open creates a QWebSocket and
 * routes its binary frames, text frames, disconnects and errors. send encodes each request into
 * one binary frame, and onBinary decodes each frame and passes it to the message handler. Every
 * received frame re-arms the silence time-out set by startPing. Failures go through fail, which
 * closes before reporting, so the close handler runs at most once. open does not clear closed_, so
 * after close isOpen stays false and send drops requests.
 */
#include "SignalClient.h"

#include <QDateTime>
#include <QUrlQuery>
#include <QWebSocket>

namespace kaleidra::voice {

SignalClient::SignalClient(Scheduler* scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler) {}

SignalClient::~SignalClient() { close(); }

QUrl SignalClient::rtcUrl(const QString& serverUrl, const QString& token, int protocol, bool autoSubscribe) {
    QUrl url(serverUrl);
    if (url.scheme() == QLatin1String("http")) url.setScheme(QStringLiteral("ws"));
    if (url.scheme() == QLatin1String("https")) url.setScheme(QStringLiteral("wss"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/rtc"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token);
    query.addQueryItem(QStringLiteral("auto_subscribe"), autoSubscribe ? QStringLiteral("1") : QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("0.3.0"));
    query.addQueryItem(QStringLiteral("protocol"), QString::number(protocol));
    url.setQuery(query);
    return url;
}

void SignalClient::setHandlers(MessageHandler onMessage, ClosedHandler onClosed) {
    onMessage_ = std::move(onMessage);
    onClosed_ = std::move(onClosed);
}

void SignalClient::open(const QUrl& url) {
    socket_ = std::make_unique<QWebSocket>();
    QWebSocket* socket = socket_.get();
    connect(socket, &QWebSocket::binaryMessageReceived, this, &SignalClient::onBinary);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString&) { fail(QStringLiteral("the server sent a text frame")); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        const QString why = socket->closeReason().isEmpty() ? QStringLiteral("signal connection closed")
                                                            : QStringLiteral("signal connection closed: ") +
                                                                  socket->closeReason();
        fail(why);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        // Messages from the socket layer name the address only without its query.
        fail(QStringLiteral("signal connection error: ") + socket->errorString().section(QLatin1Char('?'), 0, 0));
    });
    socket->open(url);
}

bool SignalClient::isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState && !closed_; }

void SignalClient::send(const livekit::SignalRequest& request) {
    // While not connected, or after close, requests are dropped silently.
    if (!isOpen()) return;
    const std::string bytes = SignalCodec::encode(request);
    socket_->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

std::optional<livekit::SignalResponse> SignalClient::decode(const QByteArray& frame) {
    return SignalCodec::decodeResponse(std::string_view(frame.constData(), size_t(frame.size())));
}

void SignalClient::onBinary(const QByteArray& frame) {
    if (closed_) return;
    // Any binary frame re-arms the time-out, even one that then fails to decode.
    armTimeout();
    const auto message = decode(frame);
    if (!message) {
        fail(QStringLiteral("malformed signal message (%1 bytes)").arg(frame.size()));
        return;
    }
    if (message->has_pong_resp()) {
        // The RTT is measured from the timestamp the server echoes back, and the next ping_req
        // carries it.
        lastRttMs_ = QDateTime::currentMSecsSinceEpoch() - message->pong_resp().last_ping_timestamp();
    }
    if (onMessage_) onMessage_(*message);
}

void SignalClient::startPing(Scheduler::Duration interval, Scheduler::Duration timeout) {
    scheduler_->cancel(pingTimer_);
    timeout_ = timeout;
    // An interval of 0 or less turns pinging off, but armTimeout below still arms the time-out.
    if (interval.count() > 0) {
        pingTimer_ = scheduler_->periodic(interval, &timers_, [this] {
            // Each tick sends both the legacy ping and ping_req with the same timestamp.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            livekit::SignalRequest legacy;
            legacy.set_ping(now);
            send(legacy);
            livekit::SignalRequest ping;
            ping.mutable_ping_req()->set_timestamp(now);
            ping.mutable_ping_req()->set_rtt(lastRttMs_);
            send(ping);
        });
    }
    armTimeout();
}

void SignalClient::armTimeout() {
    if (timeout_.count() <= 0) return;
    scheduler_->cancel(timeoutTimer_);
    timeoutTimer_ = scheduler_->singleShot(timeout_, &timers_, [this] {
        // The time-out is reported in whole seconds: 15000 ms reads "15 s".
        fail(QStringLiteral("no answer from the server for %1 s (ping time-out)").arg(timeout_.count() / 1000));
    });
}

void SignalClient::fail(const QString& reason) {
    if (closed_) return;
    // Closing first means a handler that calls back into this client finds it closed, and a second
    // fail returns at once.
    close();
    if (onClosed_) {
        // Calls a copy, so the handler may replace the handlers through setHandlers while it runs.
        auto handler = onClosed_;
        handler(reason);
    }
}

void SignalClient::close() {
    if (closed_) return;
    closed_ = true;
    scheduler_->cancel(pingTimer_);
    scheduler_->cancel(timeoutTimer_);
    if (socket_) {
        // Signals are cut before close(), so the socket's own disconnected signal cannot re-enter
        // fail. deleteLater lets close be called from inside one of that socket's signals.
        socket_->disconnect(this);
        QWebSocket* socket = socket_.release();
        socket->close();
        socket->deleteLater();
    }
}

}  // namespace kaleidra::voice
