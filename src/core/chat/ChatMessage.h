#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// One chat line, immutable once made. `kind` tells the tab it belongs to:
// "escenas", "radio" or "entornos".
struct ChatMessage {
    QString senderName;
    QString senderTeam;  // as received, any case; "SYSTEM" for the client's own lines
    QString body;        // as received, /me and /do prefixes included
    QString kind;
    QDateTime receivedAt;
    std::optional<QStringList> targetTeams;  // entornos: the addressed teams, upper-cased
    std::optional<QString> postalCode;       // entornos
    std::optional<QString> channelName;      // radio: "policia", "bmb061pc" or "dt"
    std::optional<QString> senderId;

    static inline const QString kSystemName = QStringLiteral("Sistema");
    static inline const QString kSystemTeam = QStringLiteral("SYSTEM");

    // A line written by the client itself into a scene's list.
    static ChatMessage system(const QString& body, std::optional<QString> senderId = std::nullopt);
    static ChatMessage scene(const QString& name, const QString& team, const QString& body,
                             std::optional<QString> senderId, QDateTime at = QDateTime::currentDateTime());
    static ChatMessage radio(const QString& name, const QString& team, const QString& body, const QString& channel,
                             std::optional<QString> senderId);

    bool isSystem() const { return senderTeam == kSystemTeam; }
    bool operator==(const ChatMessage&) const = default;
};

}  // namespace kaleidra
