/*
 * Turns an HttpResponse into a short Spanish phrase for the player. A real answer reports its
 * status code, each failure kind has its own phrase, and connection failures are split further by
 * cause.
 */
#include "HttpFailureText.h"

namespace kaleidra {

QString describeHttpFailure(const HttpResponse& response) {
    // hasAnswer() is checked before error, so a 404 answer gives the status phrase with 404.
    if (response.hasAnswer()) return QStringLiteral("el servidor respondió con el código %1").arg(response.status);
    switch (response.error) {
    case HttpError::Timeout:
        return QStringLiteral("el servidor no respondió a tiempo");
    case HttpError::Tls:
        return QStringLiteral("no se pudo establecer la conexión segura (TLS)");
    case HttpError::TooLarge:
        return QStringLiteral("la respuesta del servidor es demasiado grande");
    case HttpError::InvalidRequest:
        return QStringLiteral("la dirección del servidor no es válida");
    case HttpError::Connection:
        switch (response.connectionCause) {
        case HttpConnectionCause::Refused:
            return QStringLiteral("el servidor rechazó la conexión");
        case HttpConnectionCause::Closed:
            return QStringLiteral("el servidor cerró la conexión sin responder");
        case HttpConnectionCause::HostNotFound:
            return QStringLiteral("no se encontró el servidor (revisa la conexión o el DNS)");
        case HttpConnectionCause::NetworkDown:
            return QStringLiteral("no hay conexión de red");
        case HttpConnectionCause::Proxy:
            return QStringLiteral("el proxy no permite la conexión");
        case HttpConnectionCause::Unknown:
            break;
        }
        // A connection failure with cause Unknown falls back to this generic phrase.
        return QStringLiteral("no se pudo conectar con el servidor");
    // None with status 0 and Other both end in the no-answer phrase below.
    case HttpError::None:
    case HttpError::Other:
        break;
    }
    return QStringLiteral("no hubo respuesta del servidor");
}

}  // namespace kaleidra
