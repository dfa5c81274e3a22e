/*
 * Helpers for entornos. They extract the postal code from typed text, filter received chat lines
 * down to those addressed to a team, and hold the form's fixed audience table.
 */
#include "core/chat/EntornoMessage.h"

#include "core/chat/TeamVocabulary.h"

#include <QRegularExpression>

namespace kaleidra {

// The first match wins, and "postal" may end a longer word. "Fuego en Postal  204 norte" gives
// "204", while "postal204" gives none because at least one white-space character is required.
std::optional<QString> EntornoMessage::extraerPostal(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("postal\\s+(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

// Only myTeam is normalized; `teams` is compared as given.
bool EntornoMessage::isAddressedTo(const QStringList& teams, const QString& myTeam) {
    return teams.contains(TeamVocabulary::kAllTeamsMarker) || teams.contains(TeamVocabulary::normalized(myTeam));
}

QList<EntornoMessage> EntornoMessage::addressedTo(const QList<ChatMessage>& lines, const QString& myTeam) {
    QList<EntornoMessage> out;
    for (const ChatMessage& line : lines) {
        if (line.kind != QLatin1String("entornos")) continue;
        // An entorno without target teams gets an empty list, which can never match, so it is
        // never listed.
        const QStringList teams = line.targetTeams.value_or(QStringList{});
        if (!isAddressedTo(teams, myTeam)) continue;
        EntornoMessage entorno;
        entorno.targetLabel = teams.contains(TeamVocabulary::kAllTeamsMarker) ? TeamVocabulary::kAllTeamsMarker
                                                                              : teams.join(QStringLiteral(", "));
        entorno.body = line.body;
        // A missing postal code becomes an empty string.
        entorno.postalCode = line.postalCode.value_or(QString());
        entorno.targetTeams = teams;
        out.append(std::move(entorno));
    }
    return out;
}

const QList<EntornoMessage::Audience>& EntornoMessage::audiences() {
    static const QList<Audience> table{
        {QStringLiteral("Policia"), {QStringLiteral("CNP"), QStringLiteral("GC"), QStringLiteral("PL")}},
        {QStringLiteral("061/BMB/PC"), {QStringLiteral("061"), QStringLiteral("BOMBEROS"), QStringLiteral("PC")}},
        {QStringLiteral("DT"), {QStringLiteral("DT")}},
        {QStringLiteral("Todos"), TeamVocabulary::allServiceTeams()},
    };
    return table;
}

// Labels match exactly and case-sensitively. The caller gets a copy of the entry.
std::optional<EntornoMessage::Audience> EntornoMessage::audienceFor(const QString& label) {
    for (const Audience& a : audiences()) {
        if (a.label == label) return a;
    }
    return std::nullopt;
}

}  // namespace kaleidra
