#include "FrontServer.h"

#include "core/common/Logger.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

namespace kaleidra::devserver {

FrontServer::FrontServer(const Options& options, Scheduler& scheduler, HttpConnection::Handler handler,
                         HttpConnection::DelayFor delayFor, Refuse refuse, QObject* parent)
    : QObject(parent), options_(options), scheduler_(scheduler), handler_(std::move(handler)),
      delayFor_(std::move(delayFor)), refuse_(std::move(refuse)),
      ws_(QStringLiteral("kaleidra-devserver"), QWebSocketServer::NonSecureMode) {
    connect(&tcp_, &QTcpServer::newConnection, this, &FrontServer::onNewConnection);
    connect(&ws_, &QWebSocketServer::newConnection, this, [this] {
        while (ws_.hasPendingConnections()) emit webSocketConnected(ws_.nextPendingConnection());
    });
}

bool FrontServer::listen(quint16 port) { return tcp_.listen(QHostAddress::LocalHost, port); }

void FrontServer::onNewConnection() {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        if (open_ >= options_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { sniff(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The head has to arrive within the idle time, or the connection goes.
        QPointer<QTcpSocket> guard = socket;
        const auto timer = scheduler_.singleShot(options_.http.idleTimeout, socket, [guard] {
            if (!guard) return;
            guard->abort();
            guard->deleteLater();
        });
        socket->setProperty("headTimer", QVariant::fromValue<qulonglong>(timer));
        if (socket->bytesAvailable() > 0) sniff(socket);
    }
}

void FrontServer::sniff(QTcpSocket* socket) {
    const qsizetype limit = options_.http.limits.maxHeadBytes;
    const QByteArray data = socket->peek(limit + 4);
    const qsizetype end = HttpRequestParser::headEnd(data);
    if (end < 0) {
        // Too long a head goes to the HTTP side, which refuses it with 431.
        if (data.size() > limit) serveHttp(socket);
        return;
    }
    int status = 0;
    const auto head = HttpRequestParser::parseHead(data.left(end - 4), &status);
    if (head && refuse_ && refuse_(*head)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const bool upgrade = head && head->method == "GET" && head->header("upgrade").toLower().contains("websocket") &&
                         (head->path == QLatin1String("/ws") || (upgradeCheck_ && upgradeCheck_(*head)));
    if (!upgrade) return serveHttp(socket);

    stopSniffing(socket);
    // QWebSocketServer deletes the socket once it disconnects, but the QWebSocket made
    // from it does not own it: it stays our child so it cannot outlive the server.
    ws_.handleConnection(socket);
    // The head is still unread in the socket; make sure the upgrade code looks at it.
    QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void FrontServer::stopSniffing(QTcpSocket* socket) {
    scheduler_.cancel(socket->property("headTimer").value<qulonglong>());
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void FrontServer::serveHttp(QTcpSocket* socket) {
    stopSniffing(socket);
    auto* connection = new HttpConnection(socket, options_.http, handler_, delayFor_, scheduler_, this);
    connection->start();
}

}  // namespace kaleidra::devserver
