#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kaleidra {

// The request line of one HTTP/1.x request to the sign-in callback server.
// Header lines are checked for shape only; the callback needs none of them.
struct CallbackRequest {
    QByteArray method;
    QString path;   // percent-decoded
    QString query;  // as received, without the "?"

    // Where the head ends (index just past the blank line), or -1 while incomplete.
    static qsizetype headEnd(const QByteArray& buffer);
    // False once the bytes received so far cannot begin a request line.
    static bool canBeRequest(const QByteArray& start);
    // `head` is the request up to and including its blank line; none when malformed.
    static std::optional<CallbackRequest> parse(const QByteArray& head);

    // The query parameter `name`, percent-decoded; empty when absent.
    QString queryValue(const QString& name) const;
};

}  // namespace kaleidra
