#pragma once

#include "core/chat/ChatMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// An entorno as the Entornos tab shows and submits it.
struct EntornoMessage {
    QString targetLabel;
    QString body;
    QString postalCode;
    QStringList targetTeams;

    bool operator==(const EntornoMessage&) const = default;

    // The digits after the first "postal" (any case) followed by white space, or none.
    static std::optional<QString> extraerPostal(const QString& text);

    // Whether an entorno for `teams` is meant for `myTeam`: "TODOS" or the team itself.
    static bool isAddressedTo(const QStringList& teams, const QString& myTeam);

    // The received entornos addressed to `myTeam`, in arrival order, labelled
    // "TODOS" when their teams hold it and otherwise with the teams joined by ", ".
    static QList<EntornoMessage> addressedTo(const QList<ChatMessage>& lines, const QString& myTeam);

    // The audience choices of the entorno form, in display order.
    struct Audience {
        QString label;
        QStringList teams;
    };
    static const QList<Audience>& audiences();
    static std::optional<Audience> audienceFor(const QString& label);
};

}  // namespace kaleidra
