#pragma once

#include "HttpConnection.h"

#include <QObject>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

class QTcpSocket;
class QWebSocket;

namespace kaleidra::devserver {

// The one listening port. Each new connection's request head is peeked at: a
// WebSocket upgrade of "/ws" is handed to QWebSocketServer, everything else is
// served as HTTP. Connections are counted and capped, heads must arrive in time.
class FrontServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        HttpConnection::Options http;
        int maxConnections = 512;
    };
    // Asked with the head of each new connection: true cuts the connection at once.
    using Refuse = std::function<bool(const HttpRequest& head)>;

    FrontServer(const Options& options, Scheduler& scheduler, HttpConnection::Handler handler,
                HttpConnection::DelayFor delayFor, Refuse refuse, QObject* parent = nullptr);

    // Upgrades of paths other than "/ws" are asked here first; false serves the request as HTTP.
    using UpgradeCheck = std::function<bool(const HttpRequest& head)>;
    void setUpgradeCheck(UpgradeCheck check) { upgradeCheck_ = std::move(check); }

    // Binds 127.0.0.1 only.
    bool listen(quint16 port);
    quint16 port() const { return tcp_.serverPort(); }
    QString errorString() const { return tcp_.errorString(); }
    int openConnections() const { return open_; }

signals:
    void webSocketConnected(QWebSocket* socket);

private:
    void onNewConnection();
    void sniff(QTcpSocket* socket);
    void stopSniffing(QTcpSocket* socket);
    void serveHttp(QTcpSocket* socket);

    Options options_;
    Scheduler& scheduler_;
    HttpConnection::Handler handler_;
    HttpConnection::DelayFor delayFor_;
    Refuse refuse_;
    UpgradeCheck upgradeCheck_;
    QTcpServer tcp_;
    QWebSocketServer ws_;
    int open_ = 0;
};

}  // namespace kaleidra::devserver
