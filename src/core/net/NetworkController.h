#pragma once

#include "core/common/EventSource.h"
#include "core/common/JsonRead.h"
#include "core/common/Scheduler.h"
#include "core/net/RealtimeLink.h"
#include "core/net/RpcResult.h"
#include "core/net/ServerEvents.h"
#include "core/net/SessionRecords.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace kaleidra {

// The one realtime link to the backend: a WebSocket carrying JSON frames, with
// request/response calls ("rpc:result"), a keep-alive ping, reconnection, the
// "auth" handshake and the session state, the server's events and the user's
// operations.
//
// Everything runs on the event loop of the thread that owns it. Asynchronous
// results go to callbacks bound to a context object: they run later from the
// event loop, never inside the call that started them, and never once the
// context is gone (nullptr binds them to the controller). changed() is emitted
// after every state change; listeners re-read what they show.
class NetworkController final : public QObject {
    Q_OBJECT
public:
    using RpcCallback = std::function<void(const RpcResult&)>;
    using BoolCallback = std::function<void(bool)>;

    // `backendUrl` is the backend's base URL ("http://host:port"); the socket
    // lives at the same address with "ws"/"wss" and "/ws".
    NetworkController(Scheduler& scheduler, QString backendUrl, QObject* parent = nullptr);
    ~NetworkController() override;

    // "https://" -> "wss://", then "http://" -> "ws://" (first occurrence each), then "/ws".
    static QString webSocketUrl(const QString& backendUrl);

    static constexpr Scheduler::Duration kRpcTimeout = RealtimeLink::kRpcTimeout;
    static constexpr Scheduler::Duration kPingInterval = RealtimeLink::kPingInterval;
    static constexpr Scheduler::Duration kReconnectDelay = RealtimeLink::kReconnectDelay;
    static constexpr int kMaxReconnectAttempts = RealtimeLink::kMaxReconnectAttempts;

    // ---- connection ----
    // (These two hide QObject's connect/disconnect: inside this class, call
    // QObject::connect explicitly.)
    // Opens a new socket, closing any earlier one. The socket counts as connected
    // at once; frames written before the server has answered the opening handshake
    // are held until it has. A reconnection signs in again with the stored
    // credentials.
    void connect();
    // Closes the socket and stops reconnecting. Credentials, session state and
    // pending calls stay (pending calls end by their time-out).
    void disconnect();

    bool isConnected() const { return link_.isConnected(); }
    bool isAuthenticated() const { return link_.isAuthenticated(); }
    bool shouldReconnect() const { return link_.shouldReconnect(); }
    int reconnectAttempts() const { return link_.reconnectAttempts(); }
    const std::optional<QString>& lastError() const { return link_.lastError(); }

    // ---- authentication and session ----
    // The "auth" handshake; `done` gets true when the server accepted. On refusal
    // lastError() and the access-block fields tell why.
    void authenticate(const QString& serverId, const QString& team, const QString& token, QObject* context,
                      BoolCallback done);

    const std::optional<QString>& serverId() const { return serverId_; }
    const std::optional<QString>& team() const { return team_; }
    // Bearer token of the voice and report calls. Never log it.
    const std::optional<QString>& token() const { return token_; }
    const std::optional<QString>& userId() const { return userId_; }
    const std::optional<QString>& sceneId() const { return sceneId_; }
    const QList<UserRecord>& users() const { return users_; }
    const QList<SceneRecord>& scenes() const { return scenes_; }
    const std::optional<QString>& accessBlockType() const { return accessBlockType_; }
    const std::optional<QString>& accessBlockMessage() const { return accessBlockMessage_; }
    const std::optional<QString>& accessBlockDiscordCode() const { return accessBlockDiscordCode_; }
    // Whether the scene record of sceneId() says "locked": true.
    bool isSceneLocked() const;

    // ---- server events (values arrive after the dispatching code has finished) ----
    EventSource<SceneMessageEvent> onSceneMessage;
    EventSource<SceneJoinRequestEvent> onSceneJoinRequest;
    EventSource<SceneJoinResponseEvent> onSceneJoinResponse;
    EventSource<SceneMemberEvent> onSceneMemberJoined;
    EventSource<SceneMemberEvent> onSceneMemberLeft;
    EventSource<QList<SceneHistoryItem>> onSceneHistory;
    EventSource<SceneLockChangedEvent> onSceneLockChanged;
    EventSource<SceneMemberKickedEvent> onSceneMemberKicked;
    EventSource<EntornoEvent> onEntornoNew;
    EventSource<RadioMessageEvent> onRadioMessage;
    EventSource<RateLimitedEvent> onRateLimited;
    EventSource<BannedEvent> onBanned;
    EventSource<AdminAnnouncementEvent> onAdminAnnouncement;
    EventSource<KickedEvent> onUserKicked;
    EventSource<std::monostate> onAnnouncementDismissed;

    // The user closed an announcement; nothing goes to the server.
    void dismissAnnouncement();

    // ---- operations ----
    // Fire-and-forget: sent only when authenticated.
    void sendSceneMessage(const QString& text);
    // Fire-and-forget: sent whenever a socket exists.
    void sendRadioMessage(const QString& text, const QString& channel);
    // Fire-and-forget: true when the frame was handed to the socket, false (nothing
    // sent) when not authenticated.
    bool sendEntorno(const QString& text, const QString& targetTeam, const QString& postal);
    // Request/response: `done` gets the whole answer.
    void joinScene(const QString& ownerUsername, QObject* context, RpcCallback done);
    // The answer's "sceneId", when present, becomes sceneId() before `done` runs.
    void leaveScene(QObject* context, RpcCallback done);
    void setSceneLock(bool lock, QObject* context, RpcCallback done);
    void kickSceneMember(const QString& targetUserId, QObject* context, RpcCallback done);
    // Answers a join request; its id goes in the envelope and the payload, and
    // the request counter does not move.
    void respondJoinRequest(bool accepted, const QString& requestId);
    // Fire-and-forget: sent only when authenticated; the answer is "server:state".
    void requestServerState();
    // Fire-and-forget: sent whenever a socket exists; the answer is "user:list".
    void requestUserList();

    // Decodes one incoming text frame and dispatches it. Bad frames are dropped
    // with a log line; the link stays up.
    void _onMessage(const QString& frame);

signals:
    void changed();

private:
    void notify() { emit changed(); }
    void _reAuthenticate();
    bool hasCredentials() const { return token_ && serverId_ && team_; }
    // events (NetworkControllerEvents.cpp)
    void dispatch(const QString& event, json::Json object);
    void _handleServerState(const json::Json& object);
    void _handleUserList(const json::Json& object);
    void _handleJoinResponse(EventObject object);
    void _handleSceneLockChanged(EventObject object);
    void _handleRadioMessage(EventObject object);
    void _handleBanned(EventObject object);

    // session (NetworkControllerSession.cpp)
    bool onAuthAnswer(const RpcResult& result);
    void rpcOperation(const QString& event, const json::OrderedJson& payload, QObject* context, RpcCallback done);

    // the socket, its calls, pings and reconnection
    RealtimeLink link_;

    // session state
    std::optional<QString> serverId_;
    std::optional<QString> team_;
    std::optional<QString> token_;
    std::optional<QString> userId_;
    std::optional<QString> sceneId_;
    QList<UserRecord> users_;
    QList<SceneRecord> scenes_;
    std::optional<QString> accessBlockType_;
    std::optional<QString> accessBlockMessage_;
    std::optional<QString> accessBlockDiscordCode_;
};

}  // namespace kaleidra
