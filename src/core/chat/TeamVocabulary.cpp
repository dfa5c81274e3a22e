/*
 * Maps team codes, upper-cased first, to radio channels and entorno audience groups, and expands
 * an entorno's single audience value into team codes. The seven-team list is built once, on first
 * use.
 */
#include "core/chat/TeamVocabulary.h"

namespace kaleidra {

const QStringList& TeamVocabulary::allServiceTeams() {
    static const QStringList teams{QStringLiteral("CNP"), QStringLiteral("GC"),       QStringLiteral("PL"),
                                   QStringLiteral("061"), QStringLiteral("BOMBEROS"), QStringLiteral("PC"),
                                   QStringLiteral("DT")};
    return teams;
}

RadioChannel TeamVocabulary::channelForTeam(const QString& team) {
    const QString code = normalized(team);
    if (code == QLatin1String("CNP") || code == QLatin1String("GC") || code == QLatin1String("PL"))
        return RadioChannel::policia;
    if (code == QLatin1String("BOMBEROS") || code == QLatin1String("061") || code == QLatin1String("PC"))
        return RadioChannel::bmb061pc;
    if (code == QLatin1String("DT")) return RadioChannel::dt;
    // Every other code, CIVIL included, falls back to the police channel.
    return RadioChannel::policia;
}

std::optional<QString> TeamVocabulary::audienceGroupOf(const QString& team) {
    switch (channelForTeam(team)) {
    case RadioChannel::policia:
        // Unknown codes also land on the police channel, so membership in the service list
        // separates real police teams from the fallback: "CNP" gives "Policia", while "CIVIL"
        // gives none.
        if (allServiceTeams().contains(normalized(team))) return QStringLiteral("Policia");
        return std::nullopt;
    case RadioChannel::bmb061pc: return QStringLiteral("061/BMB/PC");
    case RadioChannel::dt: return QStringLiteral("DT");
    }
    return std::nullopt;
}

QStringList TeamVocabulary::expandAudience(const std::optional<QString>& single) {
    const QString code = single ? single->toUpper() : kAllTeamsMarker;
    if (code == kAllTeamsMarker) return allServiceTeams();
    return {code};
}

}  // namespace kaleidra
