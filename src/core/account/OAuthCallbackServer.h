#pragma once

#include "CallbackRequest.h"

#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>

#include <chrono>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kaleidra {

class SessionService;

// The loopback server that receives the sign-in token from the browser.
// Requests are read side by side, each within a size and time limit, so a slow or
// broken client never holds up the browser; complete requests are then handled
// one at a time, in arrival order.
class OAuthCallbackServer : public QObject {
    Q_OBJECT
public:
    using TokenNotifier = ValueNotifier<std::optional<QString>>;

    static constexpr quint16 kPort = 18923;
    static constexpr std::chrono::seconds kWaitLimit{300};
    static constexpr std::chrono::milliseconds kStopDelay{500};
    static constexpr std::chrono::seconds kClientTimeLimit{10};
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr int kMaxConnections = 16;
    static inline const QString kCallbackUrl = QStringLiteral("http://localhost:18923/callback");

    // `port` other than kPort is for tests (0 picks a free one).
    OAuthCallbackServer(TokenNotifier* notifier, SessionService* session, Scheduler* scheduler,
                        quint16 port = kPort, QObject* parent = nullptr);
    ~OAuthCallbackServer() override;

    // Stops whatever runs, then listens on 127.0.0.1. False when the port cannot be bound.
    bool startListening();
    void stop();

    bool isListening() const;
    quint16 serverPort() const;

private:
    struct Client {
        QByteArray buffer;
        Scheduler::TimerId deadline = Scheduler::kNoTimer;
        bool queued = false;
    };
    struct Pending {
        QPointer<QTcpSocket> socket;
        CallbackRequest request;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void forget(QTcpSocket* socket);
    void serveNext();
    void handleRequest(QTcpSocket* socket, const CallbackRequest& request);
    void completeWithToken(const std::optional<QString>& token);
    void answer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body, bool cors);

    TokenNotifier* notifier_;
    SessionService* session_;
    Scheduler* scheduler_;
    quint16 port_;
    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, Client> clients_;
    QQueue<Pending> queue_;
    bool busy_ = false;
    Scheduler::TimerId waitTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId stopTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
