/*
 * Splits a DSN into the public key (its user name) and the envelope endpoint built from its
 * scheme, host, port and path.
 */
#include "SentryDsn.h"

namespace kaleidra {

std::optional<SentryDsn> SentryDsn::parse(const QString& dsn) {
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty() || url.userName().isEmpty()) {
        return std::nullopt;
    }
    // Trailing slashes are dropped and the last segment is the project id. A path "/prefix/7/"
    // gives "/prefix/api/7/envelope/", "/7" gives "/api/7/envelope/", and an empty path rejects
    // the DSN.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString projectId = path.mid(slash + 1);
    if (projectId.isEmpty()) return std::nullopt;
    const QString prefix = path.left(slash);

    SentryDsn out;
    out.publicKey = url.userName();
    QUrl endpoint;
    endpoint.setScheme(url.scheme());
    endpoint.setHost(url.host());
    endpoint.setPort(url.port());
    endpoint.setPath(prefix + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    out.envelopeUrl = endpoint;
    return out;
}

}  // namespace kaleidra
