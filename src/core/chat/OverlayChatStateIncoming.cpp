// The chat page's server events: lines go through the router; scene changes and
// the moderation events are handled here.
#include "core/chat/OverlayChatState.h"

#include "core/net/NetworkController.h"
#include "core/voice/NotificationSounds.h"
#include "core/voice/VoiceService.h"

namespace kaleidra {

// Subscribes the page to thirteen server events, each with this as context, and keeps every
// returned Subscription in serverSubscriptions_.
void OverlayChatState::subscribeToServer() {
    auto& n = network_;
    auto& subs = serverSubscriptions_;
    subs.push_back(n.onSceneMemberJoined.subscribe(this, [this](const auto& e) { handleMemberJoined(e); }));
    subs.push_back(n.onSceneMemberLeft.subscribe(this, [this](const auto& e) { handleMemberLeft(e); }));
    subs.push_back(n.onSceneHistory.subscribe(this, [this](const auto& e) { handleSceneHistory(e); }));
    subs.push_back(n.onEntornoNew.subscribe(this, [this](const auto& e) { handleEntorno(e); }));
    subs.push_back(n.onRadioMessage.subscribe(this, [this](const auto& e) { handleRadioMessage(e); }));
    subs.push_back(n.onSceneMessage.subscribe(this, [this](const auto& e) { handleSceneMessage(e); }));
    subs.push_back(n.onBanned.subscribe(this, [this](const auto& e) { handleBanned(e); }));
    subs.push_back(n.onAdminAnnouncement.subscribe(this, [this](const auto& e) { handleAnnouncement(e); }));
    subs.push_back(n.onAnnouncementDismissed.subscribe(this, [this](const auto&) { handleAnnouncementDismissed(); }));
    subs.push_back(n.onUserKicked.subscribe(this, [this](const auto& e) { handleUserKicked(e); }));
    subs.push_back(n.onSceneLockChanged.subscribe(this, [this](const auto& e) { handleSceneLockChanged(e); }));
    subs.push_back(n.onRateLimited.subscribe(this, [this](const auto&) { handleRateLimited(); }));
    subs.push_back(n.onSceneMemberKicked.subscribe(this, [this](const auto& e) { handleMemberKicked(e); }));
    // Join requests and answers are drawn by the scene panels; they subscribe themselves.
}

// The shared ending of the line handlers: it always redraws, and asks for a jump to the end only
// when the user was at the bottom before the line was stored.
void OverlayChatState::stored(bool nearBottom) {
    emit changed();
    if (nearBottom) emit jumpToEndRequested();
}

void OverlayChatState::handleSceneMessage(const SceneMessageEvent& event) {
    // Taken before the router stores the line, so it reflects the list as the user was viewing it.
    const bool nearBottom = isNearBottom();
    // When the router answers false, nothing is redrawn or scrolled.
    if (!router_.sceneMessage(event)) return;
    // Radio lines arriving as scene-scoped messages do not move the shown list.
    if (event.scope == QLatin1String("radio")) return stored(false);
    stored(nearBottom);
}

void OverlayChatState::handleRadioMessage(const RadioMessageEvent& event) {
    const bool nearBottom = isNearBottom();
    if (router_.radioMessage(event)) stored(nearBottom);
}

void OverlayChatState::handleEntorno(const EntornoEvent& event) {
    const bool nearBottom = isNearBottom();
    if (router_.entorno(event)) stored(nearBottom);
}

// History always redraws but never scrolls, wherever the user is in the list.
void OverlayChatState::handleSceneHistory(const QList<SceneHistoryItem>& items) {
    router_.history(items);
    emit changed();
}

void OverlayChatState::handleMemberJoined(const SceneMemberEvent& event) {
    // The join beep plays for every join event, even when the router adds no line for it.
    if (sounds_) sounds_->playJoinBeep();
    // changed() is emitted only when the router reports that a line was added.
    if (router_.memberLine(event, QStringLiteral(" entró a la escena."), network_.sceneId())) emit changed();
}

void OverlayChatState::handleMemberLeft(const SceneMemberEvent& event) {
    if (router_.memberLine(event, QStringLiteral(" salió de la escena."), network_.sceneId())) emit changed();
}

void OverlayChatState::handleMemberKicked(const SceneMemberKickedEvent& event) {
    const auto& me = network_.userId();
    // Kicks of other members, and kicks without a destination scene, are ignored. Otherwise the
    // scene switches first, the notice goes into the new scene's list, and then onSceneChanged_
    // runs if it is set.
    if (!me || me->isEmpty() || event.kickedUserId != *me) return;
    if (!event.newSceneId || event.newSceneId->isEmpty()) return;
    setCurrentScene(*event.newSceneId);
    store_.append(*event.newSceneId, ChatMessage::system(QStringLiteral("Has sido expulsado de la escena.")));
    if (onSceneChanged_) onSceneChanged_(*event.newSceneId);
    emit changed();
}

void OverlayChatState::handleUserKicked(const KickedEvent& event) {
    // disconnect() is called before the signal, so listeners of kickedFromServer run after the
    // disconnect has been requested.
    network_.disconnect();
    emit kickedFromServer(event.reason);
}

void OverlayChatState::handleBanned(const BannedEvent& event) {
    // The voice room is left only when connected, and its answer is ignored. Push-to-talk is reset
    // and voice muted in every case, and banned passes the event on.
    if (voice_ && voice_->isConnected()) {
        voice_->leaveRoom(this, [](const std::optional<QString>&) {});
    }
    ptt_.reset();
    voiceMuted_ = true;
    emit changed();
    emit banned(event);
}

void OverlayChatState::handleSceneLockChanged(const SceneLockChangedEvent& event) {
    // Only stores the flag and redraws.
    sceneLocked_ = event.locked;
    emit changed();
}

}  // namespace kaleidra
