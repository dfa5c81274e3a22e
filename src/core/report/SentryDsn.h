#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kaleidra {

// The parts of an error-reporting DSN ("https://<publicKey>@<host>/<projectId>").
// The DSN holds the service's access key: it is never logged.
struct SentryDsn {
    QString publicKey;
    QUrl envelopeUrl;  // scheme://host[:port]/[path/]api/<projectId>/envelope/

    static std::optional<SentryDsn> parse(const QString& dsn);
};

}  // namespace kaleidra
