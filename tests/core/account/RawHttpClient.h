/*
 * Connects to a loopback port, writes the given request once connected, and appends everything
 * read. On disconnect it parses the status line, headers and body, so status, headers and body are
 * filled only after the server closes; callers wait for finished(). Header names are stored
 * lowercased, so header() lookups ignore case.
 */
#pragma once

// Sends raw bytes to a loopback port and collects the whole answer until the
// server closes the connection.

#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QTcpSocket>

namespace kaleidra::test {

class RawHttpClient {
public:
    RawHttpClient(quint16 port, const QByteArray& request) {
        // The request is written only after the connection completes.
        QObject::connect(&socket_, &QTcpSocket::connected, [this, request] { socket_.write(request); });
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { raw += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
            // Picks up any bytes still buffered when the server closes.
            if (socket_.isOpen()) raw += socket_.readAll();
            closed = true;
            parse();
        });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }

    void send(const QByteArray& more) { socket_.write(more); }
    bool finished() const { return closed; }
    // True once connected and nothing is left in the write buffer.
    bool sent() const { return socket_.state() == QAbstractSocket::ConnectedState && socket_.bytesToWrite() == 0; }

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QString title() const {
        const auto m = QRegularExpression(QStringLiteral("<title>(.*)</title>")).match(QString::fromUtf8(body));
        return m.hasMatch() ? m.captured(1) : QString();
    }
    bool hasCors() const {
        return header("Access-Control-Allow-Origin") == "*" &&
               header("Access-Control-Allow-Methods") == "GET, OPTIONS" &&
               header("Access-Control-Allow-Headers") == "Content-Type";
    }

    QByteArray raw;
    bool closed = false;
    int status = 0;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

private:
    void parse() {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        // Without the blank line that ends the headers, status stays 0 and headers and body stay
        // empty.
        if (end < 0) return;
        const QList<QByteArray> lines = raw.left(end).split('\n');
        // The status is the second space-separated field: "HTTP/1.1 404 Not Found" gives 404.
        status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines with no colon, or starting with one, are skipped; a repeated header keeps its
            // last value, and trimming drops the trailing carriage return.
            if (colon > 0) headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        body = raw.mid(end + 4);
    }

    QTcpSocket socket_;
};

}  // namespace kaleidra::test
