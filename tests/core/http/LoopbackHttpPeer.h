/*
 * Each accepted socket is parented to the peer, and its bytes go to onData. onData either hands
 * them to onRawBytes or buffers them per socket until one request's blank line and Content-Length
 * bytes have arrived. A complete request is parsed into a PeerRequest and stored in requests. It
 * is then either aborted or answered. The connection and disconnection counters let tests check
 * how a client left.
 */
#pragma once

// A small HTTP/1.1 peer on 127.0.0.1 (port 0) for tests: records each request and
// answers it through `respond`. An empty answer keeps the connection silent.
// `onRawBytes`, when set, replaces HTTP handling (e.g. to answer a TLS hello with garbage).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

namespace kaleidra::test {

// One parsed request: the request-line method and target, the headers in arrival order with
// duplicates kept, and a body cut to Content-Length.
struct PeerRequest {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Case-insensitive lookup that returns the first match, or an empty array when the header is
    // absent.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        }
        return {};
    }
};

// Each extraHeaders line must end in CRLF, since the blank line is added after them. For example,
// httpAnswer(200, "ok") gives "HTTP/1.1 200 X\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nok".
inline QByteArray httpAnswer(int status, const QByteArray& body = {}, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

class LoopbackHttpPeer : public QObject {
public:
    std::function<QByteArray(const PeerRequest&)> respond = [](const PeerRequest&) { return httpAnswer(200, "ok"); };
    std::function<QByteArray(const QByteArray&)> onRawBytes;
    // Aborts the socket as soon as a full request has been read and stored, without consulting
    // respond.
    bool closeWithoutAnswer = false;
    bool keepOpenAfterAnswer = false;  // for answers that are meant to trickle on

    QList<PeerRequest> requests;
    // Collects every byte received on any connection, in both raw and HTTP mode.
    QByteArray rawReceived;
    int connections = 0;
    int disconnections = 0;

    explicit LoopbackHttpPeer(QObject* parent = nullptr) : QObject(parent) {
        // Port 0 lets the system pick a free port, which port() then reports.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                // As a child of the peer, any socket still open is deleted together with it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++disconnections;
                    socket->deleteLater();
                });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/"), const QString& scheme = QStringLiteral("http")) const {
        return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(port()) + pathAndQuery);
    }

private:
    void onData(QTcpSocket* socket) {
        const QByteArray bytes = socket->readAll();
        rawReceived += bytes;
        // In raw mode the bytes are never parsed. An empty answer leaves the connection open and
        // silent.
        if (onRawBytes) {
            const QByteArray answer = onRawBytes(bytes);
            if (!answer.isEmpty()) {
                socket->write(answer);
                socket->disconnectFromHost();
            }
            return;
        }
        QByteArray& pending = buffers_[socket];
        pending += bytes;
        // Nothing is parsed until the header block's closing blank line has arrived. Earlier
        // chunks wait in this socket's buffer.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) return;
        PeerRequest request;
        // Lines are split on LF only, and trimming removes the trailing CR.
        const QList<QByteArray> lines = pending.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines with no colon, or starting with one, are skipped.
            if (colon <= 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        // The body must be complete. For example, with the blank line at index 100 and a
        // Content-Length of 7, at least 111 bytes are needed.
        if (pending.size() < end + 4 + length) return;
        request.body = pending.mid(end + 4, length);
        pending.clear();
        requests.append(request);
        if (closeWithoutAnswer) {
            socket->abort();
            return;
        }
        const QByteArray answer = respond(request);
        if (!answer.isEmpty()) {
            socket->write(answer);
            // keepOpenAfterAnswer lets an answer shorter than its own Content-Length keep the
            // connection pending.
            if (!keepOpenAfterAnswer) socket->disconnectFromHost();
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace kaleidra::test
