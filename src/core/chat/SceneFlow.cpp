/*
 * Drives joining other scenes, answering join requests, and the chat page's side panels. start()
 * subscribes to join requests and their answers, and stop(), which the destructor also runs, drops
 * those subscriptions and cancels both timers. Two popups hold state: request_ keeps the owner's
 * pending request with its automatic-refusal timer, and outcome_ keeps a short message whose
 * single timer restarts with each new outcome. Everything that belongs to the page as a whole goes
 * through hooks_, and each change of state ends in changed().
 */
#include "core/chat/SceneFlow.h"

#include "core/chat/OwnLines.h"
#include "core/common/Logger.h"
#include "core/net/NetworkController.h"
#include "core/voice/NotificationSounds.h"

namespace kaleidra {

SceneFlow::SceneFlow(Scheduler& scheduler, NetworkController& network, const OwnLines& own,
                     NotificationSounds* sounds, Hooks hooks, QObject* parent)
    : QObject(parent), scheduler_(scheduler), network_(network), own_(own), sounds_(sounds),
      hooks_(std::move(hooks)) {}

SceneFlow::~SceneFlow() {
    stop();
}

void SceneFlow::start() {
    subscriptions_.push_back(
        network_.onSceneJoinRequest.subscribe(this, [this](const auto& e) { handleJoinRequest(e); }));
    subscriptions_.push_back(
        network_.onSceneJoinResponse.subscribe(this, [this](const auto& e) { handleJoinResponse(e); }));
}

void SceneFlow::stop() {
    subscriptions_.clear();
    scheduler_.cancel(rejectTimer_);
    scheduler_.cancel(outcomeTimer_);
    rejectTimer_ = outcomeTimer_ = Scheduler::kNoTimer;
}

bool SceneFlow::isSceneOwner() const {
    const std::optional<QString> current = hooks_.currentScene();
    for (const SceneRecord& scene : network_.scenes()) {
        // Returns on the first scene matching the current id. With no current scene, or no
        // matching scene, the user counts as owner; a missing user id compares as an empty string.
        if (current && scene.id == *current) return scene.ownerId == network_.userId().value_or(QString());
    }
    return true;
}

void SceneFlow::showOutcome(const QString& text, Scheduler::Duration hideAfter) {
    outcome_ = {true, text};
    // The latest outcome decides when the popup goes.
    scheduler_.cancel(outcomeTimer_);
    // The timer clears its own id before hiding the popup, so a later cancel never targets a spent
    // timer.
    outcomeTimer_ = scheduler_.singleShot(hideAfter, this, [this] {
        outcomeTimer_ = Scheduler::kNoTimer;
        outcome_ = {};
        emit changed();
    });
    emit changed();
}

// Emits nothing; each caller emits changed() itself.
void SceneFlow::hideRequestPopup() {
    scheduler_.cancel(rejectTimer_);
    rejectTimer_ = Scheduler::kNoTimer;
    request_ = {};
}

void SceneFlow::joinScene(const QString& ownerUsername) {
    // Choosing one's own name leaves the current scene instead of sending a join.
    if (own_.isOwnName(ownerUsername)) {
        hooks_.leaveScene();
        return;
    }
    const bool wasVoiceActive = hooks_.voiceConnected();
    // "null" stands for no current scene and is only used in the log line.
    const QString backup = hooks_.currentScene().value_or(QStringLiteral("null"));
    network_.joinScene(ownerUsername, this, [this, wasVoiceActive, backup](const RpcResult& result) {
        // A transport failure and a "socket_not_connected" answer both show the network error; any
        // other failure shows the generic message.
        const bool unreachable = result.failed() ||
                                 json::readString(result.answer, {"error"}) == QLatin1String("socket_not_connected");
        if (unreachable) return showOutcome(QStringLiteral("Error de red"), kOutcomeAfterJoin);
        if (!result.ok()) return showOutcome(QStringLiteral("Error al solicitar unión"), kOutcomeAfterJoin);
        // With a pending request the user stays in the current scene, and the owner's answer
        // arrives later through handleJoinResponse.
        if (json::readBool(result.answer, {"pendingRequest"}, false)) {
            return showOutcome(QStringLiteral("Solicitud enviada..."), kOutcomeAfterJoin);
        }
        const QString sceneId = json::readString(result.answer, {"sceneId"});
        // An ok answer without a sceneId changes nothing and shows no outcome.
        if (sceneId.isEmpty()) return;
        // The order is: adopt the scene, show the outcome, connect voice, then report
        // sceneChanged.
        hooks_.adoptScene(sceneId);
        showOutcome(QStringLiteral("Te has unido a la escena."), kOutcomeAfterJoin);
        klog(QStringLiteral("Joined voice room: ") + sceneId + QStringLiteral(", wasVoiceActive: ") +
             (wasVoiceActive ? QStringLiteral("true") : QStringLiteral("false")) +
             QStringLiteral(", currentSceneBackup: ") + backup + QStringLiteral(", voiceMuted: ") +
             (hooks_.voiceMuted() ? QStringLiteral("true") : QStringLiteral("false")));
        hooks_.connectVoice(sceneId);
        hooks_.sceneChanged(sceneId);
    });
}

void SceneFlow::handleJoinRequest(const SceneJoinRequestEvent& event) {
    // The sound plays only for the owner of a locked scene, but the popup is shown either way.
    if (isSceneOwner() && hooks_.sceneLocked() && sounds_) sounds_->playJoinRequest();
    // A new request replaces any held one without answering it and cancels the old refusal timer,
    // so only the latest request can be answered.
    hideRequestPopup();
    request_ = {true, event.fromUsername, event.requestId};
    // Example: a request arrives at t=0 and nobody taps, so at 7 s it is refused through
    // respondJoin(false), and "Has rechazado la petición" shows for 1 s.
    rejectTimer_ = scheduler_.singleShot(kAutoReject, this, [this] {
        rejectTimer_ = Scheduler::kNoTimer;
        if (request_.shown) respondJoin(false);
    });
    emit changed();
}

void SceneFlow::respondJoin(bool accepted) {
    // Without a held requestId nothing is sent, which makes the call a no-op after the request was
    // answered or dropped.
    if (!request_.requestId) return;
    network_.respondJoinRequest(accepted, *request_.requestId);
    hideRequestPopup();
    showOutcome(accepted ? QStringLiteral("Has aceptado la petición") : QStringLiteral("Has rechazado la petición"),
                kOutcomeAfterAnswer);
}

void SceneFlow::handleJoinResponse(const SceneJoinResponseEvent& event) {
    // Only the shown flag is cleared here; a held requestId stays in place.
    request_.shown = false;
    showOutcome(event.accepted ? QStringLiteral("Solicitud aceptada") : QStringLiteral("Solicitud rechazada"),
                kOutcomeAfterJoin);
    if (event.accepted && event.sceneId && !event.sceneId->isEmpty()) {
        hooks_.adoptScene(*event.sceneId);
        hooks_.connectVoice(*event.sceneId);
    }
    const std::optional<QString> current = hooks_.currentScene();
    // sceneChanged is reported only on acceptance, and only when a current scene exists, which may
    // be the scene just adopted.
    if (event.accepted && current) hooks_.sceneChanged(*current);
    if (current) {
        QString line = QStringLiteral("Solicitud rechazada");
        if (event.accepted) {
            line = QStringLiteral("Te has unido a la escena.");
        } else if (event.reason == QLatin1String("timeout")) {
            line = QStringLiteral("Solicitud rechazada (timeout)");
        }
        hooks_.appendSystemLine(*current, line);
    }
    emit changed();
}

void SceneFlow::currentSceneChanged() {
    // When no request is held, nothing is hidden and nothing is redrawn.
    if (!request_.shown && !request_.requestId) return;
    hideRequestPopup();
    emit changed();
}

void SceneFlow::kickMember(const QString& userId, const QString& username) {
    network_.kickSceneMember(userId, this, [this, username](const RpcResult& result) {
        // A failed kick changes nothing and shows nothing. A successful one closes the members
        // panel and notes the kick in the current scene.
        if (!result.ok()) return;
        membersShown_ = false;
        if (const std::optional<QString> current = hooks_.currentScene()) {
            hooks_.appendSystemLine(*current,
                                    QStringLiteral("Has expulsado a ") + username + QStringLiteral(" de la escena."));
        }
        emit changed();
    });
}

void SceneFlow::showSceneList() {
    // The two panels exclude each other: opening one closes the other.
    sceneListShown_ = true;
    membersShown_ = false;
    emit changed();
}

void SceneFlow::showMembers() {
    membersShown_ = true;
    sceneListShown_ = false;
    emit changed();
}

void SceneFlow::closeSceneList() {
    search_.clear();
    filterTeam_.clear();
    sceneListShown_ = false;
    emit changed();
}

void SceneFlow::closeMembers() {
    membersShown_ = false;
    emit changed();
}

void SceneFlow::setSearch(const QString& text) {
    if (text == search_) return;
    search_ = text;
    emit changed();
}

void SceneFlow::tapChip(const QString& team) {
    const QString code = team.toUpper();
    // Example: with the filter at "CNP", tapping "cnp" clears it, tapping "gc" sets "GC", and
    // tapping "" clears it.
    filterTeam_ = (code.isEmpty() || code == filterTeam_) ? QString() : code;
    emit changed();
}

void SceneFlow::chooseScene(const QString& ownerUsername) {
    search_.clear();
    filterTeam_.clear();
    sceneListShown_ = false;
    emit changed();
    // The panel state is reset and redrawn before joining, so the list closes even when the join
    // fails.
    joinScene(ownerUsername);
}

}  // namespace kaleidra
