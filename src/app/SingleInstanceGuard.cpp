/*
 * Keeps one copy of the program running by holding a localhost TCP port. claim binds a QTcpServer
 * and keeps it, and configuredPort picks the port from an environment variable or kDefaultPort.
 */
#include "SingleInstanceGuard.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kaleidra {

SingleInstanceGuard::SingleInstanceGuard(QObject* parent) : QObject(parent) {}

bool SingleInstanceGuard::claim(quint16 port) {
    // When this copy already listens, claiming again succeeds without rebinding, so repeated
    // checks by the owning copy report no other instance.
    if (server_ && server_->isListening()) return true;
    delete server_;
    server_ = new QTcpServer(this);
    // Binding fails when another process holds the port; the failed server is deleted and the
    // pointer cleared.
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    // Each accepted socket lives only until its peer disconnects and is then deleted, so probing
    // connections do not pile up.
    connect(server_, &QTcpServer::newConnection, server_, [server = server_] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

quint16 SingleInstanceGuard::configuredPort() {
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("KALEIDRA_SINGLE_INSTANCE_PORT", &ok);
    // An unset or unparsable variable, or a value outside 1..65535, falls back to kDefaultPort;
    // for example "0" or "70000" give the default.
    return (ok && port > 0 && port < 65536) ? static_cast<quint16>(port) : kDefaultPort;
}

}  // namespace kaleidra
