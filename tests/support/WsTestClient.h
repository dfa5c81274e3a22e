#pragma once

#include "core/common/JsonRead.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <optional>

namespace kaleidra::testing {

// A bare WebSocket client for protocol tests: sends envelopes, keeps every frame
// it receives, and waits (on socket I/O, with a generous guard) for the ones a test
// expects.
class WsTestClient : public QObject {
    Q_OBJECT
public:
    using Json = json::Json;
    using Match = std::function<bool(const Json&)>;
    static constexpr std::chrono::milliseconds kGuard{10000};

    explicit WsTestClient(QObject* parent = nullptr);

    bool open(const QUrl& url, std::chrono::milliseconds guard = kGuard);
    void close();
    bool isOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QWebSocket& socket() { return socket_; }

    void sendText(const QString& text) { socket_.sendTextMessage(text); }
    // {"event", "requestId": next id, "payload"}; answers the request id.
    QString send(const QString& event, const Json& payload = Json::object());
    // Sends a request and waits for its "rpc:result"; nullopt when none came.
    std::optional<Json> call(const QString& event, const Json& payload = Json::object(),
                             std::chrono::milliseconds guard = kGuard);
    // Signs in; the "rpc:result" of the "auth" call.
    std::optional<Json> auth(const QString& token, const QString& serverId, const QString& team);

    // Takes the first received frame of that event (and matching `match`) out of the
    // inbox, waiting for it if needed.
    std::optional<Json> take(const QString& event, const Match& match = {}, std::chrono::milliseconds guard = kGuard);
    // Waits until every frame the server wrote before now has arrived (a ping round
    // trip), so a test can check that something was NOT sent.
    bool sync(std::chrono::milliseconds guard = kGuard);
    // Received frames of that event still in the inbox.
    QList<Json> inbox(const QString& event) const;
    void clearInbox() { frames_.clear(); }
    int received() const { return receivedCount_; }

    // Runs the event loop until `done` holds (checked after each frame or change of
    // the socket's state) or the guard runs out; answers `done()`.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = kGuard);

signals:
    void activity();

private:
    QWebSocket socket_;
    QList<Json> frames_;
    int nextId_ = 1;
    int receivedCount_ = 0;
};

}  // namespace kaleidra::testing
