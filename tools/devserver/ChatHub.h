#pragma once

#include "AccountDirectory.h"
#include "ChatOutbox.h"
#include "DevConfig.h"
#include "FaultState.h"
#include "MessageRouter.h"
#include "SceneCoordinator.h"

#include "core/common/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <deque>
#include <map>
#include <memory>

class QWebSocket;

namespace kaleidra::devserver {

// The WebSocket side of the backend: one session per socket, the "auth" call,
// dispatch of the client operations, delivery of server events, and the
// moderation actions of the admin API.
class ChatHub : public QObject, public ChatOutbox {
    Q_OBJECT
public:
    ChatHub(const DevConfig& config, AccountDirectory& directory, FaultState& faults, Scheduler& scheduler,
            QObject* parent = nullptr);
    ~ChatHub() override;

    // Takes ownership of an open socket.
    void accept(QWebSocket* socket);

    // Admin actions. Each answers how many users it reached.
    int announce(const QString& text, bool instant, const QString& serverId);
    int kick(const QString& userId, const QString& reason);
    // Tells a connected user of a new ban that concerns their game server and takes
    // them off it; the socket stays open, as after any refused sign-in.
    int notifyBan(const QString& userId, const BanInfo& ban);
    // How dropAllSockets() ends the sockets: cut without a closing handshake, a
    // closing handshake, or silence (nothing heard or sent) until a cut `silence` later.
    enum class DropMode { Reset, Close, Silence };
    int dropAllSockets(DropMode mode = DropMode::Reset, std::chrono::milliseconds silence = std::chrono::seconds(30));

    // A user without a socket (a scripted player): online, in a scene of their own;
    // what is sent to them is dropped.
    void addScriptedUser(const OnlineUser& user);
    // Whether `userId` is online as a scripted player (no socket).
    bool isScriptedSeat(const QString& userId) const {
        auto it = online_.constFind(userId);
        return it != online_.cend() && it->sessionId == 0;
    }
    SceneCoordinator& scenes() { return scenes_; }
    MessageRouter& router() { return router_; }

    // Read by the HTTP side.
    bool isOnline(const QString& userId) const { return online_.contains(userId); }
    bool isInScene(const QString& userId, const QString& sceneId) { return scenes_.isMember(userId, sceneId); }
    int onlineCount(const QString& serverId) const;
    int sessionCount() const { return static_cast<int>(sessions_.size()); }
    json::OrderedJson stateJson(const QString& serverId) const;

signals:
    // After each incoming frame has been handled (tests wait on it).
    void frameHandled();

public:
    // ChatOutbox
    void sendToUser(const QString& userId, const json::OrderedJson& frame) override;
    void sendTextToUser(const QString& userId, const QString& text) override;
    std::vector<const OnlineUser*> usersOn(const QString& serverId) const override;
    void serverStateChanged(const QString& serverId) override;
    const OnlineUser* onlineUser(const QString& userId) const override;
    const OnlineUser* onlineUserByName(const QString& serverId, const QString& username) const override;

private:
    struct Session {
        quint64 id = 0;
        QWebSocket* socket = nullptr;
        QString userId;  // empty until a successful "auth"
        Scheduler::Duration lastSeen{0};
        std::deque<std::pair<Scheduler::Duration, QString>> delayed;
        Scheduler::TimerId delayTimer = Scheduler::kNoTimer;
        bool closing = false;
        bool deaf = false;  // silenced by the admin API until it is cut
    };
    struct Presence {
        OnlineUser user;
        quint64 sessionId = 0;
    };

    Session* session(quint64 id);
    void onText(quint64 sessionId, const QString& text);
    void onGone(quint64 sessionId);
    void dispatch(Session& s, const QString& event, const json::Json& frame);
    void handleAuth(Session& s, const json::Json& requestId, const json::Json& payload);
    void reply(Session& s, const json::Json& requestId, json::OrderedJson result);
    void replyError(Session& s, const json::Json& requestId, const char* code, const QString& message);
    void send(Session& s, const json::OrderedJson& frame);
    void sendText(Session& s, const QString& text);
    void flushDelayed(quint64 sessionId);
    void writeNow(Session& s, const QString& text);
    void detach(Session& s);
    void closeLater(Session& s, bool abort);
    void flushState();
    void sweepIdle();
    json::OrderedJson usersJson(const QString& serverId) const;

    const DevConfig& config_;
    AccountDirectory& directory_;
    FaultState& faults_;
    Scheduler& scheduler_;
    SceneCoordinator scenes_;
    MessageRouter router_;
    std::map<quint64, std::unique_ptr<Session>> sessions_;
    QHash<QString, Presence> online_;
    QSet<QString> staleServers_;
    bool stateFlushQueued_ = false;
    quint64 nextSession_ = 1;
    Scheduler::TimerId sweepTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra::devserver
