/*
 * Checks a voice access token. It verifies the signature through LiveKitToken::verify with
 * apiSecret_, then checks the issuer, the time window and the video grant. Each failure becomes a
 * refusal with an HTTP-style status and a user-facing message, and success becomes an RtcGrant.
 */
#include "RtcAccess.h"

#include "LiveKitToken.h"

#include "core/common/JsonRead.h"

namespace kaleidra::devserver {

namespace {
constexpr qint64 kLeewaySeconds = 60;
constexpr qsizetype kMaxNameLength = 256;

RtcRefusal refuse(int status, const char* text) { return RtcRefusal{status, QString::fromUtf8(text)}; }

// A member that is missing or is not a boolean yields the fallback.
bool readFlag(const json::Json& object, const char* name, bool fallback) {
    const json::Json* value = json::member(object, {name});
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}
}  // namespace

std::variant<RtcGrant, RtcRefusal> RtcAccess::check(const QString& token, qint64 nowSeconds) const {
    // The token is checked before the secret, so an empty token gives 401 even where voice is
    // unconfigured (503).
    if (token.isEmpty()) return refuse(401, "Falta el token de acceso.");
    if (apiSecret_.isEmpty()) return refuse(503, "La voz no está configurada en este servidor.");
    const auto claims = LiveKitToken::verify(token, apiSecret_);
    if (!claims) return refuse(401, "Token de acceso no válido.");
    if (json::readString(*claims, {"iss"}) != apiKey_) return refuse(401, "Clave de API desconocida.");
    const auto expires = json::readOptionalInt(*claims, {"exp"});
    // A missing exp is refused. With the 60 s leeway, exp 1000 still passes at now 1060 and fails
    // at 1061.
    if (!expires || *expires + kLeewaySeconds < nowSeconds) return refuse(401, "El token de acceso ha caducado.");
    // nbf is optional; with nbf 1000 the token is accepted from now 940 onwards.
    if (const auto notBefore = json::readOptionalInt(*claims, {"nbf"}); notBefore && *notBefore - kLeewaySeconds > nowSeconds) {
        return refuse(401, "El token de acceso aún no es válido.");
    }
    const json::Json* video = json::member(*claims, {"video"});
    if (!video || !video->is_object()) return refuse(401, "El token no concede acceso a ninguna sala.");
    if (!readFlag(*video, "roomJoin", false)) return refuse(401, "El token no permite entrar en la sala.");

    RtcGrant grant;
    grant.identity = json::readString(*claims, {"sub"});
    // An empty or missing sub falls back to jti.
    if (grant.identity.isEmpty()) grant.identity = json::readString(*claims, {"jti"});
    grant.name = json::readString(*claims, {"name"});
    grant.metadata = json::readString(*claims, {"metadata"});
    grant.room = json::readString(*video, {"room"});
    // Publishing and subscribing default to allowed; data publishing follows canPublish unless it
    // is set on its own.
    grant.canPublish = readFlag(*video, "canPublish", true);
    grant.canSubscribe = readFlag(*video, "canSubscribe", true);
    grant.canPublishData = readFlag(*video, "canPublishData", grant.canPublish);
    grant.expires = *expires;
    if (grant.identity.isEmpty()) return refuse(400, "El token no tiene identidad.");
    if (grant.room.isEmpty()) return refuse(400, "El token no nombra ninguna sala.");
    // Lengths count QString code units, up to 256 each.
    if (grant.identity.size() > kMaxNameLength || grant.room.size() > kMaxNameLength) {
        return refuse(400, "Identidad o nombre de sala demasiado largos.");
    }
    return grant;
}

}  // namespace kaleidra::devserver
