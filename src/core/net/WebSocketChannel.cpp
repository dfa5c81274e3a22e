/*
 * Wraps a QWebSocket so its owner sees frames, at most one error and then one closed(). open
 * validates the address, creates the channel with the socket as its child and wires the socket's
 * signals; sendText holds frames while the state is Opening and onConnected flushes them in order.
 * An error or disconnection leads to a queued finish that emits closed(), while close() cuts the
 * signal connections so nothing is emitted after it.
 */
#include "WebSocketChannel.h"

#include <QMetaObject>
#include <QWebSocket>

namespace kaleidra {

WebSocketChannel::WebSocketChannel(QObject* parent) : QObject(parent) {}

WebSocketChannel::~WebSocketChannel() = default;

WebSocketChannel* WebSocketChannel::open(const QUrl& url, QString* error, QObject* parent) {
    const QString scheme = url.scheme().toLower();
    QString problem;
    // Checks run in order, so an invalid URL is reported as such even if its scheme is also wrong.
    if (!url.isValid()) {
        problem = QStringLiteral("Invalid URL: ") + url.errorString();
    } else if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) {
        problem = QStringLiteral("Unsupported URL scheme '%1'").arg(url.scheme());
    } else if (url.host().isEmpty()) {
        problem = QStringLiteral("No host specified in URI ") + url.toString(QUrl::RemoveQuery);
    }
    if (!problem.isEmpty()) {
        if (error) *error = problem;
        return nullptr;
    }

    auto* channel = new WebSocketChannel(parent);
    // The socket is a child of the channel and is deleted with it.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, channel);
    channel->socket_ = socket;
    QObject::connect(socket, &QWebSocket::connected, channel, &WebSocketChannel::onConnected);
    QObject::connect(socket, &QWebSocket::textMessageReceived, channel, [channel](const QString& frame) {
        // Frames that arrive after the channel has finished or been closed are dropped.
        if (channel->state_ != State::Finished) emit channel->textReceived(frame);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, channel, [channel](const QByteArray& frame) {
        if (channel->state_ != State::Finished) emit channel->binaryReceived(frame);
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), channel,
                     &WebSocketChannel::onError);
    QObject::connect(socket, &QWebSocket::disconnected, channel, &WebSocketChannel::scheduleFinish);
    socket->open(url);
    return channel;
}

bool WebSocketChannel::sendText(const QString& frame, QString* error) {
    // The state stays Open until the queued finish runs, so the error and scheduled flags also
    // reject writes in that gap.
    if (state_ == State::Finished || finishScheduled_ || errorReported_) {
        if (error) *error = QStringLiteral("WebSocket is closed");
        return false;
    }
    if (state_ == State::Opening) {
        held_.append(frame);
        return true;
    }
    socket_->sendTextMessage(frame);
    return true;
}

void WebSocketChannel::close() {
    if (state_ == State::Finished) return;
    state_ = State::Finished;
    held_.clear();
    // Removing every connection from the socket to this channel is what keeps close() silent: the
    // socket's own disconnected and error signals no longer arrive.
    socket_->disconnect(this);
    socket_->close();
}

void WebSocketChannel::onConnected() {
    if (state_ != State::Opening) return;
    state_ = State::Open;
    // held_ is emptied before sending, so the list read by heldFrameCount is already empty while
    // the frames go out.
    const QStringList frames = std::exchange(held_, {});
    for (const QString& frame : frames) socket_->sendTextMessage(frame);
}

void WebSocketChannel::onError() {
    if (state_ == State::Finished || errorReported_) return;
    errorReported_ = true;
    emit errorOccurred(socket_->errorString());
    // An error that leaves the socket unconnected also ends the channel; a later disconnected
    // signal finds finishScheduled_ set and does nothing.
    if (socket_->state() == QAbstractSocket::UnconnectedState) scheduleFinish();
}

// The close is reported from the event loop, so that an error that Qt signals
// right after the disconnection still comes first, as on any stream.
void WebSocketChannel::scheduleFinish() {
    if (state_ == State::Finished || finishScheduled_) return;
    finishScheduled_ = true;
    QMetaObject::invokeMethod(this, &WebSocketChannel::finish, Qt::QueuedConnection);
}

void WebSocketChannel::finish() {
    if (state_ == State::Finished) return;
    state_ = State::Finished;
    held_.clear();
    emit closed();
}

}  // namespace kaleidra
