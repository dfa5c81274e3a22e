// Incoming server traffic of the chat page: scene, radio and entorno lines,
// history, members, and the moderation events.
#include "core/chat/OverlayChatState.h"

#include "core/chat/TeamVocabulary.h"
#include "core/net/NetworkController.h"
#include "core/voice/NotificationSounds.h"
#include "core/voice/VoiceService.h"
#include "platform/notify/DesktopNotifier.h"

namespace kaleidra {

namespace {
std::optional<QString> idOrNone(const QString& id) {
    if (id.isEmpty()) return std::nullopt;
    return id;
}
}  // namespace

void OverlayChatState::appendSceneLine(const QString& sceneId, ChatMessage line, bool countUnread) {
    store_.append(sceneId, std::move(line));
    if (countUnread && collapsed_) ++unreadScene_;
}

void OverlayChatState::applyRadioUnreadRule(const QString& senderName, const QString& senderTeam,
                                             const QString& channelText) {
    const RadioChannel channel = radioChannelFromText(channelText);
    if (senderName == username_ || channel != channelForMyTeam()) return;
    radioUnread_[channel] = true;
    QStringList& teams = radioUnreadTeams_[channel];
    const QString code = TeamVocabulary::normalized(senderTeam);
    if (!teams.contains(code)) teams.append(code);
}

void OverlayChatState::handleSceneMessage(const SceneMessageEvent& event) {
    if (event.scope == QLatin1String("entorno")) return;
    if (event.scope == QLatin1String("radio")) {
        store_.append(MessageStore::kRadioKey, ChatMessage::radio(event.fromUsername, event.fromTeam, event.text,
                                                                  event.channel, idOrNone(event.fromUserId)));
        applyRadioUnreadRule(event.fromUsername, event.fromTeam, event.channel);
        emit changed();
        return;
    }
    const std::optional<QString> target = event.sceneId ? event.sceneId : currentSceneId_;
    if (!target || (event.sceneId && event.sceneId != currentSceneId_)) return;

    const bool nearBottom = isNearBottom();
    if (event.fromUsername != username_ && activeTab_ != ChatTab::escenas && sounds_) sounds_->playNotification();
    appendSceneLine(*target, ChatMessage::scene(event.fromUsername, event.fromTeam, event.text,
                                                idOrNone(event.fromUserId)),
                    true);
    emit changed();
    if (nearBottom) emit jumpToEndRequested();
}

void OverlayChatState::handleRadioMessage(const RadioMessageEvent& event) {
    const bool nearBottom = isNearBottom();
    store_.append(MessageStore::kRadioKey, ChatMessage::radio(event.fromUsername, event.fromTeam, event.text,
                                                              event.channel, idOrNone(event.fromUserId)));
    applyRadioUnreadRule(event.fromUsername, event.fromTeam, event.channel);
    emit changed();
    if (nearBottom) emit jumpToEndRequested();
}

void OverlayChatState::handleEntorno(const EntornoEvent& event) {
    if (event.fromUsername == username_) return;

    // A list names its teams as they are; a single value may stand for all of them.
    const json::Json* target = event.raw ? json::member(*event.raw, {"targetTeam"}) : nullptr;
    const bool wasList = target ? target->is_array() : event.targetTeams.size() != 1;
    QStringList audience;
    if (wasList) {
        for (const QString& team : event.targetTeams) audience.append(TeamVocabulary::normalized(team));
    } else {
        audience = TeamVocabulary::expandAudience(event.targetTeams.isEmpty() ? std::nullopt
                                                                              : std::optional(event.targetTeams.front()));
    }

    const bool nearBottom = isNearBottom();
    ChatMessage line;
    line.senderName = event.fromUsername;
    line.senderTeam = event.fromTeam;
    line.body = event.text;
    line.kind = QStringLiteral("entornos");
    line.receivedAt = QDateTime::currentDateTime();
    line.targetTeams = audience;
    line.postalCode = event.postal;
    line.senderId = event.fromUserId ? idOrNone(*event.fromUserId) : std::nullopt;
    store_.append(MessageStore::kEntornosKey, std::move(line));
    for (const QString& team : audience) entornoUnread_[team] = true;

    if (audience.contains(TeamVocabulary::normalized(team_)) || audience.contains(TeamVocabulary::kAllTeamsMarker)) {
        notifyDesktop(QStringLiteral("Nuevo Entorno - Postal ") + event.postal,
                      QStringLiteral("[") + event.fromTeam + QStringLiteral("] ") + event.fromUsername +
                          QStringLiteral(": ") + event.text);
    }
    emit changed();
    if (nearBottom) emit jumpToEndRequested();
}

void OverlayChatState::notifyDesktop(const QString& title, const QString& body) {
    if (notifier_) notifier_->show(title, body, false);
}

void OverlayChatState::handleSceneHistory(const QList<SceneHistoryItem>& items) {
    for (const SceneHistoryItem& item : items) {
        QDateTime at = QDateTime::fromMSecsSinceEpoch(item.ts);
        if (!at.isValid()) at = QDateTime::currentDateTime();
        if (!currentSceneId_) break;
        store_.append(*currentSceneId_,
                      ChatMessage::scene(item.fromUsername, item.fromTeam, item.text, idOrNone(item.fromUserId), at));
    }
    emit changed();
}

void OverlayChatState::appendMemberLine(const SceneMemberEvent& event, const QString& suffix) {
    std::optional<QString> scene = event.sceneId ? event.sceneId : network_.sceneId();
    if (!scene || scene->isEmpty()) return;
    appendSceneLine(*scene, ChatMessage::system(event.username + suffix, idOrNone(event.userId)), true);
    emit changed();
}

void OverlayChatState::handleMemberJoined(const SceneMemberEvent& event) {
    if (sounds_) sounds_->playJoinBeep();
    appendMemberLine(event, QStringLiteral(" entró a la escena."));
}

void OverlayChatState::handleMemberLeft(const SceneMemberEvent& event) {
    appendMemberLine(event, QStringLiteral(" salió de la escena."));
}

void OverlayChatState::handleMemberKicked(const SceneMemberKickedEvent& event) {
    const auto& me = network_.userId();
    if (!me || me->isEmpty() || event.kickedUserId != *me) return;
    if (!event.newSceneId || event.newSceneId->isEmpty()) return;
    setCurrentScene(*event.newSceneId);
    store_.append(*event.newSceneId, ChatMessage::system(QStringLiteral("Has sido expulsado de la escena.")));
    if (onSceneChanged_) onSceneChanged_(*event.newSceneId);
    emit changed();
}

void OverlayChatState::handleUserKicked(const KickedEvent& event) {
    network_.disconnect();
    emit kickedFromServer(event.reason);
}

void OverlayChatState::handleBanned(const BannedEvent& event) {
    if (voice_ && voice_->isConnected()) {
        voice_->leaveRoom(this, [](const std::optional<QString>&) {});
    }
    voiceMuted_ = true;
    emit changed();
    emit banned(event);
}

void OverlayChatState::handleSceneLockChanged(const SceneLockChangedEvent& event) {
    sceneLocked_ = event.locked;
    emit changed();
}

}  // namespace kaleidra
