#pragma once

#include "Server.h"

#include <QList>
#include <QObject>

#include <functional>

namespace kaleidra {

class HttpClient;
class SessionService;

// Fetches the game servers the signed-in user may join. Never fails: every
// problem ends in an empty list and a log line.
class ServerService : public QObject {
    Q_OBJECT
public:
    ServerService(SessionService* session, HttpClient* http, QObject* parent = nullptr);

    // Completes later, never inside the call, and not at all once `context` is gone.
    void getServers(QObject* context, std::function<void(QList<Server> servers)> done);


private:
    SessionService* session_;
    HttpClient* http_;
};

}  // namespace kaleidra
