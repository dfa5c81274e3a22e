/*
 * Turns a growing byte buffer into whole HTTP/1.x requests. next looks for the blank line within
 * the head limit, parseHead checks the request line and headers, and Content-Length then decides
 * how many body bytes must follow before the request is cut from the buffer. Bytes after it stay
 * buffered for the next call. A refusal is sticky: fail stores the status and every later call
 * returns Failed.
 */
#include "HttpRequestParser.h"

#include <QUrl>

namespace kaleidra::devserver {

namespace {

// Accepts only the HTTP token character set; used for methods and header names.
bool isToken(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok) return false;
    }
    return true;
}

bool isDigits(const QByteArray& text) {
    // At most 18 digits, so toLongLong cannot overflow.
    if (text.isEmpty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

qsizetype HttpRequestParser::headEnd(const QByteArray& data) {
    const qsizetype at = data.indexOf("\r\n\r\n");
    // Example: "GET / HTTP/1.1\r\n\r\n" finds the blank line at 14 and returns 18.
    return at < 0 ? -1 : at + 4;
}

std::optional<HttpRequest> HttpRequestParser::parseHead(const QByteArray& head, int* errorStatus) {
    auto refuse = [errorStatus](int status) -> std::optional<HttpRequest> {
        if (errorStatus) *errorStatus = status;
        return std::nullopt;
    };
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) return refuse(400);
    for (const QByteArray& line : lines) {
        // Every line but the last must end in CR, so bare LF line ends are refused; the last line
        // has none because the caller cuts the head before the final CRLFCRLF.
        if (!line.endsWith('\r') && &line != &lines.last()) return refuse(400);
    }
    auto stripped = [](const QByteArray& line) { return line.endsWith('\r') ? line.chopped(1) : line; };

    const QList<QByteArray> parts = stripped(lines.first()).split(' ');
    // A doubled space yields an empty part and a count other than three; only targets that are
    // paths are accepted.
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')) return refuse(400);
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return refuse(parts[2].startsWith("HTTP/") ? 505 : 400);

    HttpRequest request;
    request.method = parts[0];
    request.target = parts[1];
    const qsizetype q = request.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? request.target : request.target.left(q);
    // The path is percent-decoded, and the query is parsed from the raw text after the first '?'.
    request.path = QUrl::fromPercentEncoding(rawPath);
    if (q >= 0) request.query = QUrlQuery(QString::fromUtf8(request.target.mid(q + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripped(lines[i]);
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return refuse(400);
        const QByteArray name = line.left(colon).toLower();
        if (!isToken(name)) return refuse(400);  // also catches folded lines and spaces before ':'
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = request.headers.find(name);
        if (it == request.headers.end()) {
            request.headers.insert(name, value);
        } else {
            *it += ", " + value;
        }
    }
    const QByteArray connection = request.header("connection").toLower();
    // HTTP/1.1 stays open unless "close" appears; HTTP/1.0 stays open only with "keep-alive".
    request.keepAlive = parts[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    return request;
}

HttpRequestParser::Status HttpRequestParser::next(HttpRequest& out) {
    if (errorStatus_ != 0) return Status::Failed;
    // Only the first maxHeadBytes + 4 bytes are searched, so body bytes never count towards the
    // head limit; a buffer beyond the limit without a blank line gets 431.
    const qsizetype end = headEnd(buffer_.left(limits_.maxHeadBytes + 4));
    if (end < 0) return buffer_.size() > limits_.maxHeadBytes ? fail(431) : Status::NeedMore;

    int status = 400;
    auto request = parseHead(buffer_.left(end - 4), &status);
    if (!request) return fail(status);
    // Any Transfer-Encoding is refused, so chunked bodies never reach the length logic.
    if (request->headers.contains("transfer-encoding")) return fail(501);

    qsizetype length = 0;
    if (request->headers.contains("content-length")) {
        const QByteArray value = request->header("content-length");
        // Repeated headers arrive joined; they must all agree.
        const QList<QByteArray> values = value.split(',');
        for (const QByteArray& v : values) {
            // Example: "10, 10" is accepted as 10, while "10, 11" or "10, x" gets 400.
            if (!isDigits(v.trimmed()) || v.trimmed() != values.first().trimmed()) return fail(400);
        }
        length = values.first().trimmed().toLongLong();
        if (length > limits_.maxBodyBytes) return fail(413);
    }
    // Waits until the whole body is here; the request stays in the buffer until then.
    if (buffer_.size() - end < length) return Status::NeedMore;

    request->body = buffer_.mid(end, length);
    buffer_.remove(0, end + length);
    out = std::move(*request);
    return Status::Ready;
}

}  // namespace kaleidra::devserver
