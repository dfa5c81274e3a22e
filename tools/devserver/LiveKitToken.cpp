/*
 * Signs and checks compact JWTs. The header and claims are dumped as JSON, encoded as base64url
 * without padding and joined by a dot, and the HMAC-SHA256 of that text with the secret becomes
 * the third part. verify recomputes the signature over the first two parts and compares it with
 * secretEquals before any JSON is parsed.
 */
#include "LiveKitToken.h"

#include "SecretCompare.h"

#include <QMessageAuthenticationCode>

namespace kaleidra::devserver {

namespace {
// JWTs use base64url with the '=' padding left off.
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signature(const QByteArray& signingInput, const QByteArray& secret) {
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256).toBase64(kB64);
}
}  // namespace

QString LiveKitToken::sign(const Grant& grant, const QByteArray& apiSecret) {
    json::OrderedJson header;
    header["alg"] = "HS256";
    header["typ"] = "JWT";
    json::OrderedJson video;
    video["room"] = json::toStd(grant.room);
    video["roomJoin"] = true;
    video["canPublish"] = true;
    video["canSubscribe"] = true;
    json::OrderedJson claims;
    claims["iss"] = json::toStd(grant.apiKey);
    claims["sub"] = json::toStd(grant.identity);
    claims["name"] = json::toStd(grant.name);
    claims["nbf"] = grant.notBefore;
    claims["exp"] = grant.expires;
    claims["video"] = std::move(video);
    const QByteArray input = QByteArray::fromStdString(json::dump(header)).toBase64(kB64) + '.' +
                             QByteArray::fromStdString(json::dump(claims)).toBase64(kB64);
    // Every part is ASCII, so Latin-1 keeps the token intact.
    return QString::fromLatin1(input + '.' + signature(input, apiSecret));
}

std::optional<json::Json> LiveKitToken::verify(const QString& token, const QByteArray& apiSecret) {
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // Anything other than exactly header, claims and signature is rejected.
    if (parts.size() != 3) return std::nullopt;
    const QByteArray input = parts[0] + '.' + parts[1];
    if (!secretEquals(parts[2], signature(input, apiSecret))) return std::nullopt;
    const auto header = json::parseObject(QByteArray::fromBase64(parts[0], kB64).toStdString());
    // Besides a matching signature, the header must name HS256; claims that do not parse as an
    // object give nothing.
    if (!header || json::readString(*header, {"alg"}) != QLatin1String("HS256")) return std::nullopt;
    return json::parseObject(QByteArray::fromBase64(parts[1], kB64).toStdString());
}

}  // namespace kaleidra::devserver
