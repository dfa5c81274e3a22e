/*
 * Runs the WebSocket side of the dev server. Each accepted socket becomes a Session under an id
 * that only grows. Its text frames are parsed as JSON objects naming an "event" and dispatched to
 * the sign-in, scene and message handlers, and answers go back as "rpc:result" frames that echo
 * the request id. Signed-in users live in online_, one Presence per user pointing at its session,
 * and detach is the only place that removes one. Outgoing text goes through sendText, which
 * applies the injected delay in order, then writeNow, which cuts off clients that stop reading.
 * Sessions are erased only in onGone and are always looked up again by id, and state pushes are
 * merged into one queued flush.
 */
#include "ChatHub.h"

#include "core/common/Logger.h"

#include <QPointer>
#include <QScopeGuard>
#include <QWebSocket>

#include <algorithm>

namespace kaleidra::devserver {

using json::Json;
using json::OrderedJson;
using json::toStd;
using namespace std::chrono_literals;

namespace {

// A client that has this much unread output is cut off instead of being buffered for.
constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;

// Returns empty for a missing member and for any value that is not a string, so callers test a
// single emptiness condition.
QString stringMember(const Json& object, json::Names names) {
    const Json* value = json::member(object, names);
    return (value && value->is_string()) ? json::textOf(*value) : QString();
}

// Every frame starts with its "event" member. OrderedJson keeps insertion order, so "event" comes
// first in the dumped text.
OrderedJson frameOf(const char* name) {
    OrderedJson frame;
    frame["event"] = name;
    return frame;
}

// Only strings and integers are echoed back as request ids.
OrderedJson requestIdValue(const Json& id) {
    // Any other value, including a missing id, is echoed as null.
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return id.get<std::int64_t>();
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    return nullptr;
}

}  // namespace

ChatHub::ChatHub(const DevConfig& config, AccountDirectory& directory, FaultState& faults, Scheduler& scheduler,
                 QObject* parent)
    : QObject(parent), config_(config), directory_(directory), faults_(faults), scheduler_(scheduler),
      scenes_(*this, scheduler, config.voteTimeoutMs, config.historyLimit),
      router_(config, *this, scenes_, scheduler) {
    // Idle sweeps run only with a positive timeout. They run every quarter of the timeout but
    // never more than once a second: 60000 ms gives a sweep every 15 s, and 2000 ms gives one
    // every 1 s.
    if (config_.idleTimeoutMs > 0) {
        const auto every = std::chrono::milliseconds(std::max(1000, config_.idleTimeoutMs / 4));
        sweepTimer_ = scheduler_.periodic(every, this, [this] { sweepIdle(); });
    }
}

ChatHub::~ChatHub() {
    // Timers are cancelled and socket signals disconnected before the abort, so the abort's
    // disconnected signal does not call back into a hub that is being destroyed.
    scheduler_.cancel(sweepTimer_);
    for (auto& [id, s] : sessions_) {
        scheduler_.cancel(s->delayTimer);
        s->socket->disconnect(this);
        s->socket->abort();
    }
}

void ChatHub::accept(QWebSocket* socket) {
    // Ids only grow, so an id captured by a lambda can never come to mean a later socket.
    const quint64 id = nextSession_++;
    socket->setParent(this);
    // The hub becomes the socket's parent, and both the message and frame size limits come from
    // maxFrameBytes.
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(config_.maxFrameBytes));
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(config_.maxFrameBytes));
    auto s = std::make_unique<Session>();
    s->id = id;
    s->socket = socket;
    s->lastSeen = scheduler_.now();
    sessions_.emplace(id, std::move(s));
    // The lambdas capture the id rather than the Session pointer and look it up on each call,
    // since the session may be gone by then.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) { onText(id, text); });
    // Binary frames get an error reply but do not refresh lastSeen.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray&) {
        if (Session* s = session(id)) {
            OrderedJson error = frameOf("error");
            error["error"] = "binary_not_supported";
            error["message"] = "Solo se aceptan mensajes de texto con JSON.";
            send(*s, error);
        }
    });
    // Queued: a socket may report its end in the middle of a broadcast.
    connect(socket, &QWebSocket::disconnected, this, [this, id] { onGone(id); }, Qt::QueuedConnection);
}

ChatHub::Session* ChatHub::session(quint64 id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

void ChatHub::onText(quint64 sessionId, const QString& text) {
    Session* s = session(sessionId);
    // Frames for a closing session are ignored without any signal. For all other frames,
    // frameHandled is emitted on every exit, including for deaf sessions whose frames are then
    // dropped.
    if (!s || s->closing) return;
    auto handled = qScopeGuard([this] { emit frameHandled(); });
    if (s->deaf) return;
    // Any text frame, valid or not, counts as activity for the idle sweep.
    s->lastSeen = scheduler_.now();
    const auto frame = json::parseObject(toStd(text));
    const Json* name = frame ? json::member(*frame, {"event"}) : nullptr;
    // A frame that is not an object, or whose event is not a string, gets bad_frame with no
    // request id echoed.
    if (!name || !name->is_string()) {
        OrderedJson error = frameOf("error");
        error["error"] = "bad_frame";
        error["message"] = "Cada mensaje debe ser un objeto JSON con \"event\".";
        send(*s, error);
        return;
    }
    dispatch(*s, json::textOf(*name), *frame);
}

void ChatHub::dispatch(Session& s, const QString& name, const Json& frame) {
    // kRpc holds the calls that silenceRpcMs suppresses; kKnown holds the other accepted events.
    // "ping" is handled before either set is checked.
    static const QSet<QString> kRpc{"auth", "scene:join", "scene:leave", "scene:set_lock", "scene:kick"};
    static const QSet<QString> kKnown{"scene:vote_response", "message:send", "radio:send", "server:get_state",
                                      "user:list"};
    // A missing requestId stays a null Json, which requestIdValue echoes as null.
    const Json requestId = frame.contains("requestId") ? frame["requestId"] : Json();
    const Json& payload = json::readObject(frame, {"payload"});
    const auto now = scheduler_.now();

    // A silenced RPC gets no answer at all, not even an error, until its deadline passes.
    if (kRpc.contains(name) && now < faults_.silenceRpcUntil) return;
    if (name == QLatin1String("ping")) {
        if (now < faults_.silencePingsUntil) return;
        OrderedJson pong = frameOf("pong");
        pong["requestId"] = requestIdValue(requestId);
        send(s, pong);
        return;
    }
    if (name == QLatin1String("auth")) return handleAuth(s, requestId, payload);
    // Unknown names are checked before sign-in, so even a signed-out socket gets unknown_event.
    // The name is cut to 64 characters in the message.
    if (!kRpc.contains(name) && !kKnown.contains(name)) {
        return replyError(s, requestId, "unknown_event", QStringLiteral("Evento desconocido: %1").arg(name.left(64)));
    }
    if (s.userId.isEmpty()) {
        return replyError(s, requestId, "not_authenticated", QStringLiteral("Inicia sesión primero."));
    }

    // The answer lambda captures the session id and looks it up again. An answer given later, or
    // after the socket has gone, is then dropped instead of reaching a dead session.
    const QString userId = s.userId;
    const quint64 sid = s.id;
    auto answer = [this, sid, requestId](OrderedJson result) {
        if (Session* target = session(sid)) reply(*target, requestId, std::move(result));
    };
    if (name == QLatin1String("scene:join")) return scenes_.join(userId, payload, answer);
    if (name == QLatin1String("scene:leave")) return scenes_.leave(userId, answer);
    if (name == QLatin1String("scene:set_lock")) return scenes_.setLock(userId, payload, answer);
    if (name == QLatin1String("scene:kick")) return scenes_.kick(userId, payload, answer);
    if (name == QLatin1String("message:send")) return router_.message(*onlineUser(userId), payload, answer);
    if (name == QLatin1String("radio:send")) return router_.radio(*onlineUser(userId), payload, answer);
    // A vote response is answered only on error; a valid vote sends no rpc:result.
    if (name == QLatin1String("scene:vote_response")) {
        const QString error = scenes_.voteResponse(userId, payload);
        if (!error.isEmpty()) replyError(s, requestId, error.toUtf8().constData(), QStringLiteral("Solicitud no válida."));
        return;
    }
    // Both events read the user's server from online_. get_state answers with a "server:state"
    // frame and user:list with a "user:list" frame, neither of them an rpc:result.
    const QString serverId = online_.value(userId).user.serverId;
    if (name == QLatin1String("server:get_state")) {
        OrderedJson state = frameOf("server:state");
        state["users"] = usersJson(serverId);
        state["scenes"] = scenes_.scenesJson(serverId);
        return send(s, state);
    }
    OrderedJson users = frameOf("user:list");
    users["users"] = usersJson(serverId);
    send(s, users);
}

void ChatHub::handleAuth(Session& s, const Json& requestId, const Json& payload) {
    // A new "auth" ends whatever this socket was signed in as.
    detach(s);
    // All three fields must be non-empty strings. The team is trimmed first, so "  " counts as
    // missing.
    const QString token = stringMember(payload, {"token"});
    const QString serverId = stringMember(payload, {"serverId"});
    const QString team = stringMember(payload, {"team"}).trimmed();
    if (token.isEmpty() || serverId.isEmpty() || team.isEmpty()) {
        return replyError(s, requestId, "invalid_payload", QStringLiteral("Faltan datos de inicio de sesión."));
    }
    // The checks run in a fixed order: token, server, team, ban, then in-game. The first check
    // that fails decides the error code.
    const AccountSeed* account = directory_.byToken(token);
    if (!account) {
        return replyError(s, requestId, "invalid_token", QStringLiteral("Sesión no válida o caducada. Inicia sesión de nuevo."));
    }
    const GameServerSeed* server = directory_.server(serverId);
    if (!server) return replyError(s, requestId, "unknown_server", QStringLiteral("El servidor elegido no existe."));
    if (!MessageRouter::isTeam(team)) {
        return replyError(s, requestId, "invalid_team", QStringLiteral("Equipo no válido."));
    }

    // A server's own Discord code overrides the configured one. It is attached only to the
    // not-in-game refusal; a ban refusal carries only the ban's own code.
    const QString serverDiscord = server->discordCode.isEmpty() ? config_.discordCode : server->discordCode;
    if (const auto ban = directory_.banFor(account->id, serverId)) {
        OrderedJson refusal;
        refusal["ok"] = false;
        // Ban refusals are built by hand as an rpc:result with ok false, rather than through
        // replyError, so they can carry discordCode.
        refusal["error"] = ban->global ? "banned_global" : "banned_server";
        QString message = ban->message;
        if (message.isEmpty()) {
            message = ban->global ? QStringLiteral("Has sido baneado globalmente de la plataforma.")
                                  : QStringLiteral("Has sido baneado de este servidor.");
        }
        refusal["message"] = toStd(message);
        if (!ban->discordCode.isEmpty()) refusal["discordCode"] = toStd(ban->discordCode);
        klog(QStringLiteral("[DevServer] auth refused (%1): %2").arg(ban->global ? "banned_global" : "banned_server", account->username));
        return reply(s, requestId, refusal);
    }
    if (!directory_.isInGame(account->id, serverId)) {
        OrderedJson refusal;
        refusal["ok"] = false;
        refusal["error"] = "not_in_game";
        refusal["message"] = "No te encontramos en el servidor de ER:LC. Entra al juego y vuelve a intentarlo.";
        if (!serverDiscord.isEmpty()) refusal["discordCode"] = toStd(serverDiscord);
        klog(QStringLiteral("[DevServer] auth refused (not_in_game): %1").arg(account->username));
        return reply(s, requestId, refusal);
    }

    // One seat per user: a newer sign-in takes over from an older socket.
    if (auto it = online_.constFind(account->id); it != online_.cend()) {
        // The old socket is sent a "kicked" frame, detached so its presence goes, and closed
        // normally on a queued call.
        if (Session* old = session(it->sessionId)) {
            OrderedJson kicked = frameOf("kicked");
            kicked["reason"] = "Has iniciado sesión desde otro lugar.";
            send(*old, kicked);
            detach(*old);
            closeLater(*old, false);
        }
    }

    // online_ and userId are set before scenes_.arrive, and arrive returns the scene id that is
    // reported to the client.
    OnlineUser user{account->id, account->username, team, serverId, account->robloxId};
    online_.insert(account->id, Presence{user, s.id});
    s.userId = account->id;
    const QString sceneId = scenes_.arrive(user);

    OrderedJson result;
    result["ok"] = true;
    OrderedJson who;
    who["id"] = toStd(user.id);
    who["username"] = toStd(user.username);
    who["sceneId"] = toStd(sceneId);
    who["team"] = toStd(user.team);
    who["robloxId"] = user.robloxId;
    result["user"] = who;
    OrderedJson state;
    state["radioHistory"] = router_.radioHistoryFor(user);
    result["state"] = std::move(state);
    // The TURN servers are converted between the two JSON types by dumping and reparsing with
    // exceptions turned off.
    result["turnServers"] = OrderedJson::parse(json::dump(config_.turnServers), nullptr, false);
    klog(QStringLiteral("[DevServer] auth ok: %1 on %2 as %3, scene %4").arg(user.username, serverId, team, sceneId));
    reply(s, requestId, std::move(result));
}

void ChatHub::reply(Session& s, const Json& requestId, OrderedJson result) {
    OrderedJson frame = frameOf("rpc:result");
    frame["requestId"] = requestIdValue(requestId);
    // The envelope's own members come first and are never overwritten by results.
    for (auto& [key, value] : result.items()) {
        // For example, a result of {"ok":true,"requestId":7} still carries the request's own id.
        if (key != "event" && key != "requestId") frame[key] = value;
    }
    send(s, frame);
}

void ChatHub::replyError(Session& s, const Json& requestId, const char* code, const QString& message) {
    OrderedJson result;
    result["ok"] = false;
    result["error"] = code;
    result["message"] = toStd(message);
    reply(s, requestId, std::move(result));
}

void ChatHub::send(Session& s, const OrderedJson& frame) { sendText(s, QString::fromStdString(json::dump(frame))); }

void ChatHub::sendText(Session& s, const QString& text) {
    // Once a session is closing, nothing more is queued or written for it.
    if (s.closing) return;
    const auto now = scheduler_.now();
    // Text is written at once only when there is no delay and nothing is already waiting. Frames
    // queued under an earlier delay are therefore never overtaken after the delay is set back to
    // 0.
    if (faults_.delayMs <= 0 && s.delayed.empty()) return writeNow(s, text);
    // Delayed frames keep their order even when the delay changes in between.
    auto due = now + std::chrono::milliseconds(std::max(0, faults_.delayMs));
    // Example: a frame due at 500 ms followed, after the delay is cut, by one due at 200 ms is
    // given 500 ms as well.
    if (!s.delayed.empty()) due = std::max(due, s.delayed.back().first);
    s.delayed.emplace_back(due, text);
    // Each session has one timer, set for the earliest due frame; flushDelayed rearms it.
    if (s.delayTimer == Scheduler::kNoTimer) {
        const quint64 id = s.id;
        s.delayTimer = scheduler_.singleShot(s.delayed.front().first - now, this, [this, id] { flushDelayed(id); });
    }
}

void ChatHub::flushDelayed(quint64 sessionId) {
    Session* s = session(sessionId);
    if (!s) return;
    // The timer id is cleared first, since this timer has fired. Every frame due by now goes out
    // in order, and a new timer covers the next one still waiting.
    s->delayTimer = Scheduler::kNoTimer;
    const auto now = scheduler_.now();
    while (!s->delayed.empty() && s->delayed.front().first <= now) {
        const QString text = std::move(s->delayed.front().second);
        s->delayed.pop_front();
        writeNow(*s, text);
    }
    if (!s->delayed.empty()) {
        s->delayTimer = scheduler_.singleShot(s->delayed.front().first - now, this, [this, sessionId] { flushDelayed(sessionId); });
    }
}

void ChatHub::writeNow(Session& s, const QString& text) {
    if (s.closing || s.deaf) return;
    // A client with more than 4 MiB still unwritten is aborted on a queued call, and this frame is
    // dropped.
    if (s.socket->bytesToWrite() > kMaxQueuedBytes) {
        klog(QStringLiteral("[DevServer] closing a client that does not read its messages"));
        closeLater(s, true);
        return;
    }
    s.socket->sendTextMessage(text);
}

void ChatHub::onGone(quint64 sessionId) {
    // The only place a session is erased. Its timer is cancelled, its signals are cut from the
    // hub, and the socket is freed through deleteLater rather than at once.
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    Session& s = *it->second;
    detach(s);
    scheduler_.cancel(s.delayTimer);
    s.socket->disconnect(this);
    s.socket->deleteLater();
    sessions_.erase(it);
}

void ChatHub::detach(Session& s) {
    if (s.userId.isEmpty()) return;
    const QString userId = s.userId;
    auto it = online_.constFind(userId);
    // The presence is removed only when it belongs to this session, so detaching a socket whose
    // seat was taken over leaves the newer sign-in in place. userId is cleared either way.
    if (it != online_.cend() && it->sessionId == s.id) {
        const QString serverId = it->user.serverId;
        const QString username = it->user.username;
        scenes_.depart(userId);
        online_.remove(userId);
        router_.forget(userId);
        serverStateChanged(serverId);
        klog(QStringLiteral("[DevServer] %1 left %2").arg(username, serverId));
    }
    s.userId.clear();
}

void ChatHub::closeLater(Session& s, bool abort) {
    // closing is set at once, so sends and repeated closes stop immediately. The close or abort
    // itself runs later on a queued call and is skipped if the socket has already been deleted.
    if (s.closing) return;
    s.closing = true;
    QPointer<QWebSocket> socket = s.socket;
    QMetaObject::invokeMethod(this, [socket, abort] {
        if (!socket) return;
        if (abort) {
            socket->abort();
        } else {
            socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("bye"));
        }
    }, Qt::QueuedConnection);
}

void ChatHub::serverStateChanged(const QString& serverId) {
    // Marks the server as stale and queues at most one flush, so several changes before the flush
    // runs give one server:state push per server.
    staleServers_.insert(serverId);
    if (stateFlushQueued_) return;
    stateFlushQueued_ = true;
    QMetaObject::invokeMethod(this, &ChatHub::flushState, Qt::QueuedConnection);
}

void ChatHub::flushState() {
    stateFlushQueued_ = false;
    // staleServers_ is swapped out before sending, so any change made during the flush queues a
    // new one.
    const QSet<QString> servers = std::exchange(staleServers_, {});
    for (const QString& serverId : servers) {
        OrderedJson state = frameOf("server:state");
        state["users"] = usersJson(serverId);
        state["scenes"] = scenes_.scenesJson(serverId);
        const QString text = QString::fromStdString(json::dump(state));
        for (const Presence& p : std::as_const(online_)) {
            if (p.user.serverId != serverId) continue;
            // The same dumped text goes through sendText to each session signed in on that server.
            if (Session* s = session(p.sessionId)) sendText(*s, text);
        }
    }
}

void ChatHub::sweepIdle() {
    const auto now = scheduler_.now();
    const auto limit = std::chrono::milliseconds(config_.idleTimeoutMs);
    for (auto& [id, s] : sessions_) {
        // Only signed-in sockets ping; a socket waiting at the login page may stay quiet.
        if (!s->userId.isEmpty() && !s->closing && now - s->lastSeen > limit) {
            klog(QStringLiteral("[DevServer] closing an idle connection"));
            detach(*s);
            closeLater(*s, true);
        }
    }
}

int ChatHub::announce(const QString& text, bool instant, const QString& serverId) {
    OrderedJson frame = frameOf("admin:announcement");
    frame["text"] = toStd(text);
    frame["instant"] = instant;
    const QString line = QString::fromStdString(json::dump(frame));
    int reached = 0;
    // One prebuilt line goes to every signed-in user, or only to those on serverId when it is
    // non-empty. The count includes only users whose session still exists.
    for (const Presence& p : std::as_const(online_)) {
        if (!serverId.isEmpty() && p.user.serverId != serverId) continue;
        if (Session* s = session(p.sessionId)) {
            sendText(*s, line);
            ++reached;
        }
    }
    return reached;
}

int ChatHub::kick(const QString& userId, const QString& reason) {
    auto it = online_.constFind(userId);
    Session* s = it == online_.cend() ? nullptr : session(it->sessionId);
    // Returns 0 when the user has no live session. Otherwise the user is sent a "kicked" frame,
    // detached and closed normally on a queued call.
    if (!s) return 0;
    OrderedJson frame = frameOf("kicked");
    frame["reason"] = toStd(reason);
    send(*s, frame);
    detach(*s);
    closeLater(*s, false);
    return 1;
}

int ChatHub::notifyBan(const QString& userId, const BanInfo& ban) {
    auto it = online_.constFind(userId);
    Session* s = it == online_.cend() ? nullptr : session(it->sessionId);
    // A server ban reaches the user only when they are signed in on that server. The socket is
    // detached but left open, unlike after a kick.
    if (!s || (!ban.global && it->user.serverId != ban.serverId)) return 0;
    OrderedJson frame = frameOf("banned");
    frame["banType"] = ban.global ? "banned_global" : "banned_server";
    // An empty message or Discord code is sent as JSON null.
    frame["message"] = ban.message.isEmpty() ? OrderedJson(nullptr) : OrderedJson(toStd(ban.message));
    frame["discordCode"] = ban.discordCode.isEmpty() ? OrderedJson(nullptr) : OrderedJson(toStd(ban.discordCode));
    send(*s, frame);
    detach(*s);
    return 1;
}

int ChatHub::dropAllSockets(DropMode mode, std::chrono::milliseconds silence) {
    int dropped = 0;
    for (auto& [id, s] : sessions_) {
        // Sockets already closing or silenced are skipped and not counted. Reset aborts and Close
        // closes normally. Silence makes the session deaf, dropping its incoming frames and
        // writing nothing, then aborts it once the silence time has passed.
        if (s->closing || s->deaf) continue;
        ++dropped;
        if (mode != DropMode::Silence) {
            closeLater(*s, mode == DropMode::Reset);
            continue;
        }
        s->deaf = true;
        const quint64 sid = id;
        scheduler_.singleShot(silence, this, [this, sid] {
            if (Session* gone = session(sid)) closeLater(*gone, true);
        });
    }
    return dropped;
}

void ChatHub::addScriptedUser(const OnlineUser& user) {
    // Scripted users get session id 0 and no socket. An id that is already online is left as it
    // is.
    if (online_.contains(user.id)) return;
    online_.insert(user.id, Presence{user, 0});
    scenes_.arrive(user);
}

int ChatHub::onlineCount(const QString& serverId) const {
    // Counts every presence on the server, scripted users included.
    return static_cast<int>(std::count_if(online_.cbegin(), online_.cend(),
                                          [&](const Presence& p) { return p.user.serverId == serverId; }));
}

OrderedJson ChatHub::stateJson(const QString& serverId) const {
    OrderedJson state;
    state["users"] = usersJson(serverId);
    state["scenes"] = scenes_.scenesJson(serverId);
    return state;
}

void ChatHub::sendToUser(const QString& userId, const OrderedJson& frame) {
    sendTextToUser(userId, QString::fromStdString(json::dump(frame)));
}

void ChatHub::sendTextToUser(const QString& userId, const QString& text) {
    auto it = online_.constFind(userId);
    if (it == online_.cend()) return;
    if (Session* s = session(it->sessionId)) sendText(*s, text);
}

std::vector<const OnlineUser*> ChatHub::usersOn(const QString& serverId) const {
    // The pointers point into online_ and stay valid only until online_ changes.
    std::vector<const OnlineUser*> users;
    for (const Presence& p : online_) {
        if (p.user.serverId == serverId) users.push_back(&p.user);
    }
    return users;
}

const OnlineUser* ChatHub::onlineUser(const QString& userId) const {
    auto it = online_.constFind(userId);
    return it == online_.cend() ? nullptr : &it->user;
}

// When two names differ only in case, the first match in hash order is returned.
const OnlineUser* ChatHub::onlineUserByName(const QString& serverId, const QString& username) const {
    for (const Presence& p : online_) {
        if (p.user.serverId == serverId && p.user.username.compare(username, Qt::CaseInsensitive) == 0) return &p.user;
    }
    return nullptr;
}

OrderedJson ChatHub::usersJson(const QString& serverId) const {
    std::vector<const OnlineUser*> users = usersOn(serverId);
    // Users are sorted by name without regard to case; std::sort gives ties no fixed order.
    std::sort(users.begin(), users.end(), [](const OnlineUser* a, const OnlineUser* b) {
        return a->username.compare(b->username, Qt::CaseInsensitive) < 0;
    });
    OrderedJson list = OrderedJson::array();
    for (const OnlineUser* u : users) {
        OrderedJson record;
        record["id"] = toStd(u->id);
        record["username"] = toStd(u->username);
        record["team"] = toStd(u->team);
        record["robloxId"] = u->robloxId;
        list.push_back(std::move(record));
    }
    return list;
}

}  // namespace kaleidra::devserver
