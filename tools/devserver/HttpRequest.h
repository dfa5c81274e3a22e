#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QUrlQuery>

namespace kaleidra::devserver {

struct HttpRequest {
    QByteArray method;       // "GET", "POST", ...
    QByteArray target;       // as sent: path and query
    QString path;            // percent-decoded path
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased; repeated headers joined with ", "
    QByteArray body;
    QHostAddress peer;
    bool keepAlive = true;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    QString queryItem(const QString& name) const {
        return query.queryItemValue(name, QUrl::FullyDecoded);
    }
    // The bearer token of the "Authorization" header, or an empty text.
    QString bearerToken() const {
        const QByteArray value = header("authorization").trimmed();
        if (value.size() < 7 || value.left(7).compare("bearer ", Qt::CaseInsensitive) != 0) return {};
        return QString::fromUtf8(value.mid(7).trimmed());
    }
};

}  // namespace kaleidra::devserver
