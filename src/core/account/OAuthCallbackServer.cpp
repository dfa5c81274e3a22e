/*
 * Runs a loopback HTTP listener that waits for the browser to deliver the sign-in token.
 * startListening binds the port and arms an overall wait timer, onNewConnection registers each
 * socket in clients_ with its own deadline, and onReadyRead collects the request head within
 * kMaxHeadBytes, parses it and moves it onto queue_. serveNext passes queued requests to
 * handleRequest one at a time, while busy_ is clear. A token is saved through SessionService, then
 * published to the notifier, the browser is answered and a stop is scheduled after kStopDelay.
 * stop tears down the listener, every tracked socket and the queue.
 */
#include "OAuthCallbackServer.h"

#include "CallbackPages.h"
#include "SessionService.h"

#include "core/common/Logger.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace kaleidra {

namespace {

// The reason phrase of the status line; statuses not listed get "Error".
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

// The decoded path as it may appear in the log: one line, nothing after a "?" or "#"
// that an encoded path could carry.
QString pathForLog(const QString& path) {
    // Control characters, CR and LF among them, become '?', so one request always gives one log
    // line: a decoded "/a\nb" is logged as "/a?b".
    QString out = withoutQuery(path);
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('?');
    }
    return out;
}

}  // namespace

OAuthCallbackServer::OAuthCallbackServer(TokenNotifier* notifier, SessionService* session, Scheduler* scheduler,
                                         quint16 port, QObject* parent)
    : QObject(parent), notifier_(notifier), session_(session), scheduler_(scheduler), port_(port) {}

OAuthCallbackServer::~OAuthCallbackServer() {
    // Each client deadline takes its socket as context but captures this, so it is cancelled here
    // along with the two server timers.
    scheduler_->cancel(waitTimer_);
    scheduler_->cancel(stopTimer_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) scheduler_->cancel(it->deadline);
}

bool OAuthCallbackServer::isListening() const { return server_ && server_->isListening(); }

quint16 OAuthCallbackServer::serverPort() const { return server_ ? server_->serverPort() : 0; }

bool OAuthCallbackServer::startListening() {
    // A repeated call starts fresh: the old timers, sockets and queued requests are dropped before
    // the new bind.
    stop();
    auto* server = new QTcpServer(this);
    server->setMaxPendingConnections(kMaxConnections);
    // Bound to the loopback address only; with port 0 the system picks a free port, which
    // serverPort then reports.
    if (!server->listen(QHostAddress::LocalHost, port_)) {
        klog(QStringLiteral("[OAuthCallbackServer] Failed to start server: ") + server->errorString());
        // server_ stays null on failure, so isListening is false and serverPort is 0.
        delete server;
        return false;
    }
    server_ = server;
    klog(QStringLiteral("[OAuthCallbackServer] Server listening on port ") + QString::number(server->serverPort()));
    // With no token after kWaitLimit (300 s), the same completion path runs as for a token, which
    // stops the server kStopDelay later.
    waitTimer_ = scheduler_->singleShot(kWaitLimit, this, [this] {
        waitTimer_ = Scheduler::kNoTimer;
        klog(QStringLiteral("[OAuthCallbackServer] Timeout reached"));
        completeWithToken(std::nullopt);
    });
    connect(server, &QTcpServer::newConnection, this, &OAuthCallbackServer::onNewConnection);
    connect(server, &QTcpServer::acceptError, this, [server](QAbstractSocket::SocketError) {
        klog(QStringLiteral("[OAuthCallbackServer] Server error: ") + server->errorString());
    });
    return true;
}

void OAuthCallbackServer::stop() {
    // The timers are cancelled even when nothing listens, so a stop requested by a timer leaves no
    // timer behind.
    scheduler_->cancel(waitTimer_);
    scheduler_->cancel(stopTimer_);
    waitTimer_ = stopTimer_ = Scheduler::kNoTimer;
    if (!server_) return;
    klog(QStringLiteral("[OAuthCallbackServer] Stopping server"));
    QTcpServer* server = server_;
    // server_ is cleared first, so a newConnection signal handled afterwards returns early in
    // onNewConnection.
    server_ = nullptr;
    server->close();
    server->deleteLater();
    // The keys are copied because forget erases entries from clients_ inside the loop.
    const auto sockets = clients_.keys();
    for (QTcpSocket* socket : sockets) {
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }
    queue_.clear();
}

void OAuthCallbackServer::onNewConnection() {
    QTcpServer* server = server_;
    if (!server) return;
    // Drains every pending connection in one call, since one signal may stand for several
    // connections.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Reparented, so a socket outlives the listener deleted in stop and is still deleted with
        // this object.
        socket->setParent(this);
        // Queued clients stay in clients_ until they disconnect, so they also count toward the
        // limit of 16.
        if (clients_.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Client& client = clients_[socket];
        // A client that has not sent a whole request head in time is dropped.
        client.deadline = scheduler_->singleShot(kClientTimeLimit, socket, [this, socket] {
            const auto it = clients_.find(socket);
            if (it != clients_.end()) it->deadline = Scheduler::kNoTimer;
            forget(socket);
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A disconnect is followed by forget, which does nothing if the socket was already
        // forgotten after an error answer.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected raise no new signal, so they are read
        // here.
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

// Cancels the deadline and drops the entry; an unknown socket is ignored, so calling it twice is
// harmless.
void OAuthCallbackServer::forget(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    scheduler_->cancel(it->deadline);
    clients_.erase(it);
}

void OAuthCallbackServer::onReadyRead(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    Client& client = *it;
    if (client.queued) {
        socket->readAll();  // anything after the head (a body) is not needed
        return;
    }
    // Reads no more than the limit plus one byte in all: with 8000 bytes buffered, at most 193
    // more are read. The one extra byte is enough to tell that the head is too large.
    client.buffer += socket->read(kMaxHeadBytes + 1 - client.buffer.size());
    const qsizetype end = CallbackRequest::headEnd(client.buffer);
    // No complete head yet: a prefix that cannot be a request gets 400, one over the limit gets
    // 431, and otherwise the client waits for more data.
    if (end < 0) {
        if (!CallbackRequest::canBeRequest(client.buffer)) {
            klog(QStringLiteral("[OAuthCallbackServer] Server error: malformed request"));
            forget(socket);
            answer(socket, 400, {}, {}, true);
        } else if (client.buffer.size() > kMaxHeadBytes) {
            klog(QStringLiteral("[OAuthCallbackServer] Server error: request head too large"));
            forget(socket);
            answer(socket, 431, {}, {}, true);
        }
        return;
    }
    // Only the head, up to the end headEnd found, is parsed.
    auto request = CallbackRequest::parse(client.buffer.left(end));
    if (!request) {
        klog(QStringLiteral("[OAuthCallbackServer] Server error: malformed request"));
        forget(socket);
        answer(socket, 400, {}, {}, true);
        return;
    }
    // Once the head is complete the deadline ends; a queued request waits with no time limit.
    scheduler_->cancel(client.deadline);
    client.deadline = Scheduler::kNoTimer;
    client.queued = true;
    client.buffer.clear();
    socket->readAll();
    // Held through a QPointer, so serveNext skips a socket deleted while it waited.
    queue_.enqueue({QPointer<QTcpSocket>(socket), std::move(*request)});
    serveNext();
}

void OAuthCallbackServer::serveNext() {
    // busy_ is set while a token is being saved, so at most one save runs at a time.
    while (!busy_ && !queue_.isEmpty()) {
        Pending next = queue_.dequeue();
        if (next.socket.isNull() || next.socket->state() != QAbstractSocket::ConnectedState) continue;
        handleRequest(next.socket, next.request);
    }
}

void OAuthCallbackServer::handleRequest(QTcpSocket* socket, const CallbackRequest& request) {
    klog(QStringLiteral("[OAuthCallbackServer] Received request: ") + pathForLog(request.path));

    // A preflight is answered 200 with the CORS headers, whatever its path.
    if (request.method == "OPTIONS") {
        answer(socket, 200, {}, {}, true);
        return;
    }
    // Only "/callback" and "/" are served; any other path gets 404 without CORS headers.
    if (request.path != QLatin1String("/callback") && request.path != QLatin1String("/")) {
        answer(socket, 404, {}, {}, false);
        return;
    }
    const QString token = request.queryValue(QStringLiteral("token"));
    // A missing or empty token gets 400 and the error page; the server keeps listening.
    if (token.isEmpty()) {
        answer(socket, 400, kHtml, callback_pages::error(), true);
        return;
    }

    klog(QStringLiteral("[OAuthCallbackServer] Token received"));
    busy_ = true;
    // The socket may disconnect and be deleted before the save completes, so the answer goes
    // through this guard.
    QPointer<QTcpSocket> guard(socket);
    // The token is stored before the browser is answered and before anyone is told.
    session_->saveToken(token, this, [this, guard, token](bool saved) {
        busy_ = false;
        // A failed save sends no page: the connection is aborted and the listener and wait timer
        // go on as before.
        if (!saved) {
            klog(QStringLiteral("[OAuthCallbackServer] Server error: the token could not be saved"));
            if (guard) {
                forget(guard);
                guard->abort();
                guard->deleteLater();
            }
            serveNext();
            return;
        }
        // The order is: notifier, success page, then the stop scheduled kStopDelay (500 ms) later,
        // so the written answer is not cut off by stop aborting the socket.
        if (notifier_) notifier_->set(token);
        if (guard) answer(guard, 200, kHtml, callback_pages::success(), true);
        completeWithToken(token);
        // Requests queued meanwhile are still served during the stop delay.
        serveNext();
    });
}

void OAuthCallbackServer::completeWithToken(const std::optional<QString>& token) {
    Q_UNUSED(token);
    scheduler_->cancel(waitTimer_);
    waitTimer_ = Scheduler::kNoTimer;
    // Each completion cancels the earlier stop timer, so the 500 ms count restarts.
    scheduler_->cancel(stopTimer_);
    stopTimer_ = scheduler_->singleShot(kStopDelay, this, [this] {
        stopTimer_ = Scheduler::kNoTimer;
        stop();
    });
}

void OAuthCallbackServer::answer(QTcpSocket* socket, int status, const QByteArray& contentType,
                                 const QByteArray& body, bool cors) {
    // For example "HTTP/1.1 404 Not Found" followed by CRLF.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (cors) {
        out += "Access-Control-Allow-Origin: *\r\n"
               "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
               "Access-Control-Allow-Headers: Content-Type\r\n";
    }
    if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
    // Every answer closes the connection; Content-Length is 0 when there is no body, and
    // disconnectFromHost lets pending bytes be written before closing.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

}  // namespace kaleidra
