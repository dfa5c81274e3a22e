// NetworkController: the "auth" handshake, the session state it sets, and the
// user's operations.
#include "NetworkController.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"

namespace kaleidra {

namespace {
const QString kTag = QStringLiteral("[NetworkController] ");

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

// The three error codes treated as an access block. Any other auth error code clears an earlier
// block in onAuthAnswer.
bool isAccessBlock(const QString& code) {
    return code == QLatin1String("banned_global") || code == QLatin1String("banned_server") ||
           code == QLatin1String("not_in_game");
}
}  // namespace

// The callback is bound to context and answered through replyTo.later, on success and on each
// failure path alike.
void NetworkController::authenticate(const QString& serverId, const QString& team, const QString& token,
                                     QObject* context, BoolCallback done) {
    const auto replyTo = bindToContext(context, std::move(done));
    // Without a connection, lastError becomes not_connected and done gets false. serverId_, team_
    // and token_ keep their previous values.
    if (!link_.isConnected()) {
        link_.setLastError(QStringLiteral("not_connected"));
        replyTo.later(false);
        return;
    }
    // The credentials are stored before the call, so they stay set even when authentication fails.
    serverId_ = serverId;
    team_ = team;
    token_ = token;
    // The payload carries the token: it is written to the socket and nowhere else.
    json::OrderedJson payload = json::OrderedJson::object();
    payload["token"] = json::toStd(token);
    payload["serverId"] = json::toStd(serverId);
    payload["team"] = json::toStd(team);
    // The answer is first applied to the controller's state by onAuthAnswer, and only then is its
    // bool passed to the caller.
    link_.call(QStringLiteral("auth"), payload, [this, replyTo](const RpcResult& result) {
        replyTo.later(onAuthAnswer(result));
    });
}

bool NetworkController::onAuthAnswer(const RpcResult& result) {
    // A transport failure (time-out or send error) keeps any earlier access-block fields as they
    // were.
    if (result.failed()) {
        link_.setLastError(result.failure);
        link_.setAuthenticated(false);
        notify();
        return false;
    }
    const json::Json& answer = result.answer;
    if (result.ok()) {
        link_.setAuthenticated(true);
        // A missing id or sceneId in "user" leaves the matching optional empty.
        const json::Json& user = json::readObject(answer, {"user"});
        userId_ = json::readOptionalString(user, {"id"});
        sceneId_ = json::readOptionalString(user, {"sceneId"});
        link_.setLastError(std::nullopt);
        // The TURN server list is only counted for the log; nothing here stores it.
        const json::Json* turnServers = json::member(answer, {"turnServers"});
        if (turnServers && turnServers->is_array()) {
            klog(kTag + QStringLiteral("Received %1 TURN servers").arg(turnServers->size()));
        }
        // Pinging starts only after a successful sign-in; startPing cancels any earlier ping timer
        // first.
        link_.startPing();
        notify();
        return true;
    }

    // Example: {"ok":false,"error":"banned_server","message":"m"} sets lastError and the block
    // type to banned_server. {"ok":false} with no error sets lastError to auth_failed and clears
    // the block.
    const std::optional<QString> error = json::readOptionalString(answer, {"error"});
    const std::optional<QString> message = json::readOptionalString(answer, {"message"});
    link_.setLastError(error.value_or(QStringLiteral("auth_failed")));
    klog(kTag + QStringLiteral("Auth failed - error: ") + orNull(error) + QStringLiteral(", message: ") + orNull(message));
    if (error && isAccessBlock(*error)) {
        accessBlockType_ = *error;
        accessBlockMessage_ = message;
        accessBlockDiscordCode_ = json::readOptionalString(answer, {"discordCode"});
        klog(kTag + QStringLiteral("Access blocked! Type: ") + *error + QStringLiteral(", Message: ") + orNull(message));
    } else {
        accessBlockType_.reset();
        accessBlockMessage_.reset();
        accessBlockDiscordCode_.reset();
    }
    link_.setAuthenticated(false);
    notify();
    return false;
}

// Having no current scene, or a current scene missing from scenes_, reads as unlocked. The first
// record with the id decides.
bool NetworkController::isSceneLocked() const {
    if (!sceneId_) return false;
    for (const SceneRecord& scene : scenes_) {
        if (scene.id == *sceneId_) return scene.locked;
    }
    return false;
}

// ---- operations ----

void NetworkController::rpcOperation(const QString& event, const json::OrderedJson& payload, QObject* context,
                                     RpcCallback done) {
    // No sign-in check is made here. Without a socket the link answers at once with
    // socket_not_connected, and the result reaches done unchanged.
    link_.call(event, payload, [replyTo = bindToContext(context, std::move(done))](const RpcResult& result) {
        replyTo.later(result);
    });
}

void NetworkController::sendSceneMessage(const QString& text) {
    // The message is dropped silently when not signed in; the caller gets no result.
    if (!link_.isAuthenticated()) return;
    json::OrderedJson payload = json::OrderedJson::object();
    payload["scope"] = "scene";
    payload["text"] = json::toStd(text);
    payload["meta"] = json::OrderedJson::object();
    json::OrderedJson fields = json::OrderedJson::object();
    // The request id comes from the link's counter, which call() also uses, so one-way frames and
    // calls on one link never share an id.
    fields["requestId"] = json::toStd(link_.nextRequestId());
    fields["payload"] = std::move(payload);
    link_.send(QStringLiteral("message:send"), fields);
}

// Sent whenever a socket exists, signed in or not.
void NetworkController::sendRadioMessage(const QString& text, const QString& channel) {
    json::OrderedJson payload = json::OrderedJson::object();
    payload["channel"] = json::toStd(channel);
    payload["text"] = json::toStd(text);
    json::OrderedJson fields = json::OrderedJson::object();
    fields["requestId"] = json::toStd(link_.nextRequestId());
    fields["payload"] = std::move(payload);
    link_.send(QStringLiteral("radio:send"), fields);
}

// Returns false only when not signed in. True means the frame was handed to send(), which only
// logs if writing fails.
bool NetworkController::sendEntorno(const QString& text, const QString& targetTeam, const QString& postal) {
    if (!link_.isAuthenticated()) return false;
    json::OrderedJson meta = json::OrderedJson::object();
    meta["targetTeam"] = json::toStd(targetTeam);
    meta["postal"] = json::toStd(postal);
    json::OrderedJson payload = json::OrderedJson::object();
    payload["scope"] = "entorno";
    payload["text"] = json::toStd(text);
    payload["meta"] = std::move(meta);
    json::OrderedJson fields = json::OrderedJson::object();
    fields["requestId"] = json::toStd(link_.nextRequestId());
    fields["payload"] = std::move(payload);
    link_.send(QStringLiteral("message:send"), fields);
    return true;
}

void NetworkController::joinScene(const QString& ownerUsername, QObject* context, RpcCallback done) {
    json::OrderedJson payload = json::OrderedJson::object();
    payload["ownerUsername"] = json::toStd(ownerUsername);
    rpcOperation(QStringLiteral("scene:join"), payload, context, std::move(done));
}

void NetworkController::leaveScene(QObject* context, RpcCallback done) {
    const auto replyTo = bindToContext(context, std::move(done));
    // Any answer that is not a transport failure and carries a sceneId replaces sceneId_, whatever
    // its ok flag. An answer without one leaves sceneId_ unchanged.
    link_.call(QStringLiteral("scene:leave"), json::OrderedJson::object(), [this, replyTo](const RpcResult& result) {
        if (!result.failed()) {
            if (auto scene = json::readOptionalString(result.answer, {"sceneId"})) {
                sceneId_ = *scene;
                notify();
            }
        }
        replyTo.later(result);
    });
}

void NetworkController::setSceneLock(bool lock, QObject* context, RpcCallback done) {
    json::OrderedJson payload = json::OrderedJson::object();
    payload["lock"] = lock;
    rpcOperation(QStringLiteral("scene:set_lock"), payload, context, std::move(done));
}

void NetworkController::kickSceneMember(const QString& targetUserId, QObject* context, RpcCallback done) {
    json::OrderedJson payload = json::OrderedJson::object();
    payload["targetUserId"] = json::toStd(targetUserId);
    rpcOperation(QStringLiteral("scene:kick"), payload, context, std::move(done));
}

// The server's requestId is echoed twice, as the frame id and inside the payload, instead of
// drawing a new id from the counter.
void NetworkController::respondJoinRequest(bool accepted, const QString& requestId) {
    json::OrderedJson payload = json::OrderedJson::object();
    payload["requestId"] = json::toStd(requestId);
    payload["accepted"] = accepted;
    json::OrderedJson fields = json::OrderedJson::object();
    fields["requestId"] = json::toStd(requestId);
    fields["payload"] = std::move(payload);
    link_.send(QStringLiteral("scene:vote_response"), fields);
}

// Requires a sign-in, unlike requestUserList below.
void NetworkController::requestServerState() {
    if (!link_.isAuthenticated()) return;
    json::OrderedJson fields = json::OrderedJson::object();
    fields["requestId"] = json::toStd(link_.nextRequestId());
    link_.send(QStringLiteral("server:get_state"), fields);
}

void NetworkController::requestUserList() {
    json::OrderedJson fields = json::OrderedJson::object();
    fields["requestId"] = json::toStd(link_.nextRequestId());
    link_.send(QStringLiteral("user:list"), fields);
}

// Purely local: nothing is sent to the server.
void NetworkController::dismissAnnouncement() { onAnnouncementDismissed.publish(std::monostate{}); }

}  // namespace kaleidra
