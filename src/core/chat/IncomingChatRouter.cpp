/*
 * Routes server chat events into the MessageStore, under the scene id or the fixed radio and
 * entornos keys. It updates ChatMarks, plays a sound and raises desktop notices as each line calls
 * for. view_ is a reference read on every call, so routing follows the page's current scene, tab
 * and collapsed state at that moment. The sound player and the notifier may be null; null skips
 * that effect.
 */
#include "core/chat/IncomingChatRouter.h"

#include "core/chat/ChatMarks.h"
#include "core/chat/ChatMessage.h"
#include "core/chat/MessageStore.h"
#include "core/chat/TeamVocabulary.h"
#include "core/voice/NotificationSounds.h"
#include "platform/notify/DesktopNotifier.h"

namespace kaleidra {

namespace {
// Empty ids become none, so later code such as the report check sees no sender id.
std::optional<QString> idOrNone(const QString& id) {
    if (id.isEmpty()) return std::nullopt;
    return id;
}
}  // namespace

IncomingChatRouter::IncomingChatRouter(MessageStore& store, ChatMarks& marks, const ChatView& view, QString myTeam,
                                       OwnTest isOwn, NotificationSounds* sounds, DesktopNotifier* notifier)
    : store_(store), marks_(marks), view_(view), myTeam_(std::move(myTeam)), isOwn_(std::move(isOwn)),
      sounds_(sounds), notifier_(notifier) {}

void IncomingChatRouter::appendSceneLine(const QString& sceneId, ChatMessage line) {
    store_.append(sceneId, std::move(line));
    // A scene line counts as unread only while the panel is collapsed.
    if (view_.collapsed) marks_.countSceneLine();
}

void IncomingChatRouter::storeRadio(const QString& name, const QString& id, const QString& team, const QString& text,
                                    const QString& channel) {
    store_.append(MessageStore::kRadioKey, ChatMessage::radio(name, team, text, channel, idOrNone(id)));
    // The radio line is stored whatever its channel. ChatMarks decides from the own flag, team and
    // channel whether it counts.
    marks_.applyRadioLine(isOwn_(name, id), team, channel);
}

bool IncomingChatRouter::sceneMessage(const SceneMessageEvent& event) {
    // Entorno-scoped scene messages are not stored here and report false.
    if (event.scope == QLatin1String("entorno")) return false;
    if (event.scope == QLatin1String("radio")) {
        storeRadio(event.fromUsername, event.fromUserId, event.fromTeam, event.text, event.channel);
        return true;
    }
    const std::optional<QString>& current = view_.currentSceneId;
    // An event without a scene id goes to the current scene; one with an id is kept only if it
    // equals the current scene. With current "s1", an event for "s2" is dropped. With no current
    // scene and no event scene, the event is dropped too.
    const std::optional<QString> target = event.sceneId ? event.sceneId : current;
    if (!target || (event.sceneId && event.sceneId != current)) return false;

    // The sound plays only for other users' lines, only when the Escenas tab is not active, and
    // only if a player was given.
    if (!isOwn_(event.fromUsername, event.fromUserId) && view_.activeTab != ChatTab::escenas && sounds_) {
        sounds_->playNotification();
    }
    appendSceneLine(*target, ChatMessage::scene(event.fromUsername, event.fromTeam, event.text,
                                                idOrNone(event.fromUserId)));
    return true;
}

bool IncomingChatRouter::radioMessage(const RadioMessageEvent& event) {
    storeRadio(event.fromUsername, event.fromUserId, event.fromTeam, event.text, event.channel);
    return true;
}

bool IncomingChatRouter::entorno(const EntornoEvent& event) {
    // The server's copies of the user's own entornos are not listed.
    if (isOwn_(event.fromUsername, event.fromUserId.value_or(QString()))) return false;

    // A list names its teams as they are; a single value may stand for all of them.
    const json::Json* target = event.raw ? json::member(*event.raw, {"targetTeam"}) : nullptr;
    // When the raw JSON has targetTeam, its being an array decides. Without raw data, any count
    // other than one counts as a list, so an empty list gives an empty audience. The single-value
    // branch sees an empty list only when raw targetTeam exists but is not an array.
    const bool wasList = target ? target->is_array() : event.targetTeams.size() != 1;
    QStringList audience;
    if (wasList) {
        for (const QString& team : event.targetTeams) audience.append(TeamVocabulary::normalized(team));
    } else {
        audience = TeamVocabulary::expandAudience(event.targetTeams.isEmpty() ? std::nullopt
                                                                              : std::optional(event.targetTeams.front()));
    }

    ChatMessage line;
    line.senderName = event.fromUsername;
    line.senderTeam = event.fromTeam;
    line.body = event.text;
    line.kind = QStringLiteral("entornos");
    // The timestamp is the local arrival time, not a server time.
    line.receivedAt = QDateTime::currentDateTime();
    line.targetTeams = audience;
    line.postalCode = event.postal;
    line.senderId = event.fromUserId ? idOrNone(*event.fromUserId) : std::nullopt;
    // The entorno is stored and marked whatever its audience; only the desktop notice below
    // depends on it.
    store_.append(MessageStore::kEntornosKey, std::move(line));
    marks_.markEntornos(audience);

    // This is the same own-team-or-everyone test as EntornoMessage::isAddressedTo, applied to the
    // expanded audience.
    if (notifier_ && (audience.contains(TeamVocabulary::normalized(myTeam_)) ||
                      audience.contains(TeamVocabulary::kAllTeamsMarker))) {
        notifier_->show(QStringLiteral("Nuevo Entorno - Postal ") + event.postal,
                        QStringLiteral("[") + event.fromTeam + QStringLiteral("] ") + event.fromUsername +
                            QStringLiteral(": ") + event.text,
                        false);
    }
    return true;
}

bool IncomingChatRouter::history(const QList<SceneHistoryItem>& items) {
    // History is dropped when no scene is current. Items are appended in the order given, and they
    // do not go through appendSceneLine, so they never add unread counts.
    if (!view_.currentSceneId) return false;
    for (const SceneHistoryItem& item : items) {
        QDateTime at = QDateTime::fromMSecsSinceEpoch(item.ts);
        // An invalid timestamp is replaced with the current time.
        if (!at.isValid()) at = QDateTime::currentDateTime();
        store_.append(*view_.currentSceneId,
                      ChatMessage::scene(item.fromUsername, item.fromTeam, item.text, idOrNone(item.fromUserId), at));
    }
    return true;
}

bool IncomingChatRouter::memberLine(const SceneMemberEvent& event, const QString& suffix,
                                    const std::optional<QString>& fallbackScene) {
    const std::optional<QString> scene = event.sceneId ? event.sceneId : fallbackScene;
    // An empty scene id counts as no scene.
    if (!scene || scene->isEmpty()) return false;
    // The suffix is appended directly to the username, so any separating space must be part of the
    // suffix.
    appendSceneLine(*scene, ChatMessage::system(event.username + suffix, idOrNone(event.userId)));
    return true;
}

}  // namespace kaleidra
