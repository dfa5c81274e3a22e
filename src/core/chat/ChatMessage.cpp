#include "core/chat/ChatMessage.h"

namespace kaleidra {

ChatMessage ChatMessage::system(const QString& body, std::optional<QString> senderId) {
    ChatMessage m;
    m.senderName = kSystemName;
    m.senderTeam = kSystemTeam;
    m.body = body;
    m.kind = QStringLiteral("escenas");
    m.receivedAt = QDateTime::currentDateTime();
    m.senderId = std::move(senderId);
    return m;
}

ChatMessage ChatMessage::scene(const QString& name, const QString& team, const QString& body,
                               std::optional<QString> senderId, QDateTime at) {
    ChatMessage m;
    m.senderName = name;
    m.senderTeam = team;
    m.body = body;
    m.kind = QStringLiteral("escenas");
    m.receivedAt = std::move(at);
    m.senderId = std::move(senderId);
    return m;
}

ChatMessage ChatMessage::radio(const QString& name, const QString& team, const QString& body, const QString& channel,
                               std::optional<QString> senderId) {
    ChatMessage m;
    m.senderName = name;
    m.senderTeam = team;
    m.body = body;
    m.kind = QStringLiteral("radio");
    m.receivedAt = QDateTime::currentDateTime();
    m.channelName = channel;
    m.senderId = std::move(senderId);
    return m;
}

}  // namespace kaleidra
