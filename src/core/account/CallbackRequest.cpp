/*
 * Parses the head of one HTTP/1.x request for the local sign-in callback. The caller uses headEnd
 * on the growing receive buffer to find where the head stops, and canBeRequest to reject garbage
 * before the head is complete. parse then checks the request line and the shape of each header
 * line. It splits the target into a percent-decoded path and a raw query, and queryValue decodes
 * that query one parameter at a time.
 */
#include "CallbackRequest.h"

#include <QList>
#include <algorithm>
#include <QUrl>
#include <QUrlQuery>

namespace kaleidra {

namespace {

// Methods are letters only: GET and POST pass, while digits or dashes fail.
bool isTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasControl(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // C0 control bytes and DEL count. Bytes 0x80 and above pass, so UTF-8 in a target is kept.
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

}  // namespace

qsizetype CallbackRequest::headEnd(const QByteArray& buffer) {
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    // The earliest terminator wins. For "a\r\n\r\n", crlf is 1 and lf is -1, giving 5. For
    // "a\n\nb\r\n\r\n", lf is 1 and crlf is 4; 4+2 is not at or before 1, so the result is 3.
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf)) return crlf + 4;
    if (lf >= 0) return lf + 2;
    return -1;
}

bool CallbackRequest::canBeRequest(const QByteArray& start) {
    const qsizetype space = start.indexOf(' ');
    const QByteArray method = space < 0 ? start : start.left(space);
    // With no space yet, the whole prefix is the method so far. A leading space, or a seventeenth
    // character, already rules out a request line. Empty input passes.
    return method.size() <= 16 && std::all_of(method.begin(), method.end(), isTokenChar) && (space != 0);
}

std::optional<CallbackRequest> CallbackRequest::parse(const QByteArray& head) {
    // Splitting on LF and then chopping a trailing CR accepts both CRLF and bare-LF line ends,
    // matching headEnd.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    if (lines.isEmpty()) return std::nullopt;

    const QList<QByteArray> parts = lines.first().split(' ');
    // Exactly three parts are required. A double space makes an empty part, and a space inside the
    // target makes a fourth; both fail.
    if (parts.size() != 3) return std::nullopt;
    const QByteArray& method = parts[0];
    QByteArray target = parts[1];
    const QByteArray& version = parts[2];
    if (method.isEmpty() || method.size() > 16 || !std::all_of(method.begin(), method.end(), isTokenChar)) {
        return std::nullopt;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
    if (target.isEmpty() || hasControl(target)) return std::nullopt;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) break;
        // Each header line needs a colon after at least one character. Tabs are allowed because
        // they are turned into spaces before the control-byte check.
        if (line.indexOf(':') <= 0 || hasControl(QByteArray(line).replace('\t', ' '))) return std::nullopt;
    }

    // Absolute form ("http://host:port/path?query") is allowed by HTTP/1.1.
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    if (!target.startsWith('/')) return std::nullopt;

    CallbackRequest request;
    request.method = method;
    const qsizetype q = target.indexOf('?');
    QByteArray rawPath = q < 0 ? target : target.left(q);
    const qsizetype hash = rawPath.indexOf('#');
    // Fragments are dropped from both the path and the query.
    if (hash >= 0) rawPath.truncate(hash);
    request.path = QUrl::fromPercentEncoding(rawPath);
    if (q >= 0) {
        QByteArray query = target.mid(q + 1);
        const qsizetype h = query.indexOf('#');
        if (h >= 0) query.truncate(h);
        request.query = QString::fromUtf8(query);
    }
    return request;
}

QString CallbackRequest::queryValue(const QString& name) const {
    // QUrlQuery splits the stored raw query at '&' and '='. FullyDecoded then turns %XX sequences
    // into characters.
    return QUrlQuery(query).queryItemValue(name, QUrl::FullyDecoded);
}

}  // namespace kaleidra
