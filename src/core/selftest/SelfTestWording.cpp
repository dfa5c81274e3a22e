/*
 * Translates the English details and codes from the backend check, the realtime sign-in and the
 * voice room into the Spanish lines the check shows. Each function compares its input against
 * fixed texts and falls back to a general sentence for anything it does not know, so every input
 * gives some text.
 */
#include "SelfTestWording.h"

#include "core/account/LaLigaBlockService.h"

#include <utility>

namespace kaleidra::selftestwording {

QString backendFailure(const std::optional<QString>& detail) {
    // No detail at all gives the same text as an unrecognised one.
    if (!detail) return QStringLiteral("no responde");
    if (*detail == LaLigaBlockService::kDetailSocket) {
        return QStringLiteral("no se pudo conectar (conexión rechazada o servidor no encontrado)");
    }
    if (*detail == LaLigaBlockService::kDetailTimeout) return QStringLiteral("el servidor no respondió a tiempo");
    if (*detail == LaLigaBlockService::kDetailTls) return QStringLiteral("no se pudo establecer la conexión segura (TLS)");
    const QString status = QStringLiteral("API returned status ");
    // A status detail keeps its code: "API returned status 503" becomes "el servidor respondió con
    // el código 503".
    if (detail->startsWith(status)) {
        return QStringLiteral("el servidor respondió con el código ") + detail->mid(status.size());
    }
    return QStringLiteral("no responde");
}

QString realtimeFailure(const std::optional<QString>& error) {
    static const std::pair<const char*, const char*> known[] = {
        {"not_connected", "no se pudo abrir la conexión con el servidor"},
        {"auth_failed", "el servidor no aceptó tu sesión: vuelve a iniciar sesión"},
        {"invalid_token", "el servidor no aceptó tu sesión: vuelve a iniciar sesión"},
        {"banned_global", "tu cuenta tiene el acceso bloqueado"},
        {"banned_server", "tu cuenta tiene el acceso bloqueado en este servidor"},
        {"not_in_game", "no estás dentro del juego"},
    };
    // No recorded error means no answer. An unknown code counts as a dropped connection.
    if (!error) return QStringLiteral("el servidor no respondió");
    for (const auto& [code, text] : known) {
        // Matches the whole code exactly. "auth_failed" and "invalid_token" share one text.
        if (*error == QLatin1String(code)) return QString::fromUtf8(text);
    }
    return QStringLiteral("se cortó la conexión con el servidor");
}

QString voiceRoomFailure(const QString& error) {
    static const std::pair<const char*, const char*> known[] = {
        {"no media connection within", "el audio no llegó a conectarse a tiempo"},
        {"no relayed connection within", "el relé no llegó a conectarse a tiempo"},
        {"the server did not let us join", "el servidor de voz no dejó entrar a tiempo"},
        {"the server sent us away", "el servidor de voz rechazó la entrada"},
        {"signal connection", "se cortó la conexión con el servidor de voz"},
        {"no answer from the server", "el servidor de voz dejó de responder"},
        {"media failure", "falló el sistema de audio del equipo"},
    };
    // Prefix match in table order, so the first prefix that fits wins and any text after it is
    // ignored.
    for (const auto& [prefix, text] : known) {
        if (error.startsWith(QLatin1String(prefix))) return QString::fromUtf8(text);
    }
    return QStringLiteral("no se pudo establecer la conexión de audio");
}

}  // namespace kaleidra::selftestwording
