#pragma once

#include "core/chat/ChatEnums.h"
#include "core/net/ServerEvents.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

class ChatMarks;
class DesktopNotifier;
class MessageStore;
class NotificationSounds;

// Where the chat page stands: what incoming lines are routed against.
struct ChatView {
    std::optional<QString> currentSceneId;
    ChatTab activeTab = ChatTab::escenas;
    bool collapsed = false;
};

// Puts the server's chat traffic where it belongs: scene lines into the current
// scene's list, radio lines and entornos into theirs, with the unread marks, the
// notification sound and the desktop notice they call for. Each handler answers
// whether it stored anything.
class IncomingChatRouter {
public:
    // Whether a line with this sender name and id is the user's own.
    using OwnTest = std::function<bool(const QString& senderName, const QString& senderId)>;

    IncomingChatRouter(MessageStore& store, ChatMarks& marks, const ChatView& view, QString myTeam, OwnTest isOwn,
                       NotificationSounds* sounds, DesktopNotifier* notifier);

    bool sceneMessage(const SceneMessageEvent& event);
    bool radioMessage(const RadioMessageEvent& event);
    bool entorno(const EntornoEvent& event);
    bool history(const QList<SceneHistoryItem>& items);
    // A member arrived or left: a system line in the event's scene, else in `fallbackScene`.
    bool memberLine(const SceneMemberEvent& event, const QString& suffix, const std::optional<QString>& fallbackScene);

private:
    void appendSceneLine(const QString& sceneId, struct ChatMessage line);
    void storeRadio(const QString& name, const QString& id, const QString& team, const QString& text,
                    const QString& channel);

    MessageStore& store_;
    ChatMarks& marks_;
    const ChatView& view_;
    QString myTeam_;
    OwnTest isOwn_;
    NotificationSounds* sounds_;
    DesktopNotifier* notifier_;
};

}  // namespace kaleidra
