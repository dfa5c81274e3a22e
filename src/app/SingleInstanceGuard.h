#pragma once

#include <QObject>

class QTcpServer;

namespace kaleidra {

// Holds a listening TCP socket on 127.0.0.1 for the life of the process; a second
// copy of the program fails to bind it and knows another copy is running.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 45678;

    explicit SingleInstanceGuard(QObject* parent = nullptr);

    // True when the port was bound (this is the only copy). Connections made to it
    // are accepted and left alone.
    bool claim(quint16 port);
    bool isAnotherInstanceRunning(quint16 port) { return !claim(port); }

    // The port to use: KALEIDRA_SINGLE_INSTANCE_PORT overrides it for development
    // (two copies side by side against the devserver).
    static quint16 configuredPort();

private:
    QTcpServer* server_ = nullptr;
};

}  // namespace kaleidra
