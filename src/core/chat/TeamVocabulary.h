#pragma once

#include "core/chat/ChatEnums.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// The teams of the community and what belongs to each: its radio channel, its
// entorno audience group, and whether "TODOS" reaches it. Codes are compared
// upper-cased everywhere.
class TeamVocabulary {
public:
    // The all-teams audience marker of entornos.
    static inline const QString kAllTeamsMarker = QStringLiteral("TODOS");

    // The teams that "TODOS" stands for, in this order: CNP, GC, PL, 061, BOMBEROS, PC, DT.
    static const QStringList& allServiceTeams();

    static QString normalized(const QString& team) { return team.toUpper(); }
    static bool sameTeam(const QString& a, const QString& b) { return normalized(a) == normalized(b); }
    static bool isCivil(const QString& team) { return normalized(team) == QLatin1String("CIVIL"); }

    // CNP, GC, PL -> policia; BOMBEROS, 061, PC -> bmb061pc; DT -> dt; anything else -> policia.
    static RadioChannel channelForTeam(const QString& team);

    // "Policia", "061/BMB/PC" or "DT"; none for civilians and unknown codes.
    static std::optional<QString> audienceGroupOf(const QString& team);

    // An incoming entorno's single audience value: "TODOS" (or nothing) becomes
    // the seven service teams, any other code a one-element list, upper-cased.
    static QStringList expandAudience(const std::optional<QString>& single);
};

}  // namespace kaleidra
