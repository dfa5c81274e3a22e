/*
 * Serves one TCP connection as HTTP/1.1. Socket bytes go into the parser, processNext takes whole
 * requests one at a time and passes each to the handler, and respond writes the status line and
 * headers before pumpBody streams the body as bytesWritten reports room. busy_ stops all reading
 * while an answer is delayed or being written; finishResponse clears it and loops back for
 * pipelined requests. One idle timer covers silence between requests, slow requests (answered with
 * 408) and the grace period after a close. closeNow is the single exit: it emits finished and
 * schedules deletion.
 */
#include "HttpConnection.h"

#include <QFile>
#include <QScopeGuard>
#include <QTcpSocket>

namespace kaleidra::devserver {

namespace {
// Caps the socket's read buffer; while busy_ blocks reads, unread bytes pile up no further than
// this.
constexpr qint64 kReadBuffer = 64 * 1024;
constexpr qint64 kChunk = 64 * 1024;
// pumpBody stops queueing once this much is waiting in the socket, so a slow reader holds at most
// about this plus one chunk.
constexpr qint64 kWriteHighWater = 256 * 1024;
}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const Options& options, Handler handler, DelayFor delayFor,
                               Scheduler& scheduler, QObject* parent)
    : QObject(parent), socket_(socket), options_(options), handler_(std::move(handler)),
      delayFor_(std::move(delayFor)), scheduler_(scheduler), parser_(options.limits) {
    // The connection owns the socket from here on; socket_ is a QPointer and turns null if the
    // socket goes away first.
    socket->setParent(this);
    // Bytes beyond this stay in the kernel: a peer that floods us is slowed by TCP itself.
    socket->setReadBufferSize(kReadBuffer);
}

// Both timer callbacks capture this, so they are cancelled together with the object.
HttpConnection::~HttpConnection() {
    scheduler_.cancel(idleTimer_);
    scheduler_.cancel(delayTimer_);
}

void HttpConnection::start() {
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::pumpBody);
    // Queued, so closeNow and its deleteLater run from the event loop rather than inside the
    // socket's own signal.
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::closeNow, Qt::QueuedConnection);
    armIdle();
    // Handles bytes that arrived before the readyRead connection existed.
    onReadyRead();
}

void HttpConnection::onReadyRead() {
    // While an answer is pending nothing is read, which is what keeps pipelined requests strictly
    // in order.
    if (done_ || busy_ || !socket_) return;
    parser_.feed(socket_->readAll());
    processNext();
}

void HttpConnection::processNext() {
    // respond can reach finishResponse and then processNext again within this call; the nested
    // call returns here and the outer loop picks up the next request once busy_ is false.
    if (inProcess_) return;
    inProcess_ = true;
    auto guard = qScopeGuard([this] { inProcess_ = false; });
    while (!done_ && !busy_ && socket_) {
        HttpRequest request;
        const auto status = parser_.next(request);
        if (status == HttpRequestParser::Status::NeedMore) {
            // Reads may have been skipped while busy_, so bytes can already be waiting in the
            // socket without a new readyRead.
            if (socket_->bytesAvailable() > 0) {
                parser_.feed(socket_->readAll());
                continue;
            }
            return;
        }
        if (status == HttpRequestParser::Status::Failed) {
            // The parser stays failed, so the refusal always closes the connection.
            HttpResponse refusal = HttpResponse::error(parser_.errorStatus(), QString::fromLatin1(HttpResponse::reason(parser_.errorStatus())));
            respond(std::move(refusal), false, false);
            return;
        }
        request.peer = socket_->peerAddress();
        // The handler only sees GET; respond still sends the full Content-Length but no body.
        const bool headOnly = request.method == "HEAD";
        if (headOnly) request.method = "GET";
        HttpResponse response = handler_(request);
        // drop means no answer at all: the connection is cut immediately.
        if (response.drop) {
            if (socket_) socket_->abort();
            closeNow();
            return;
        }
        const auto delay = delayFor_ ? delayFor_(request) : Scheduler::Duration(0);
        const bool keepAlive = request.keepAlive && !response.close;
        if (delay.count() > 0) {
            // busy_ blocks further reads, and the idle timer is cancelled so a long delay is not
            // taken for silence.
            busy_ = true;
            scheduler_.cancel(idleTimer_);
            delayTimer_ = scheduler_.singleShot(delay, this, [this, response, keepAlive, headOnly]() mutable {
                delayTimer_ = Scheduler::kNoTimer;
                busy_ = false;
                respond(std::move(response), keepAlive, headOnly);
            });
            return;
        }
        respond(std::move(response), keepAlive, headOnly);
    }
}

void HttpConnection::respond(HttpResponse response, bool keepAlive, bool headOnly) {
    if (done_ || !socket_) return;
    busy_ = true;
    streaming_ = true;
    // Keep-alive needs both the client's wish and a response that does not ask to close.
    closeAfter_ = !keepAlive;
    scheduler_.cancel(idleTimer_);

    qint64 length = response.body.size();
    // An unreadable file turns into a 404 JSON answer, whose length replaces the file's.
    if (!response.filePath.isEmpty()) {
        file_ = std::make_unique<QFile>(response.filePath);
        if (!file_->open(QIODevice::ReadOnly)) {
            file_.reset();
            response = HttpResponse::error(404, QStringLiteral("Archivo no disponible"));
            length = response.body.size();
        } else {
            length = file_->size();
        }
    } else if (response.placeholderBytes >= 0) {
        // A generated body of placeholderBytes bytes, produced by pumpBody.
        generatedLeft_ = response.placeholderBytes;
        length = generatedLeft_;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + HttpResponse::reason(response.status) + "\r\n";
    bool hasCache = false;
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        // Header names are compared case-insensitively, so a handler's own cache header of any
        // spelling suppresses the default.
        hasCache = hasCache || name.compare("cache-control", Qt::CaseInsensitive) == 0;
    }
    if (!hasCache) head += "Cache-Control: no-store\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += closeAfter_ ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket_->write(head);
    if (headOnly) {
        // Dropping the file and generated bytes makes pumpBody finish right away.
        file_.reset();
        generatedLeft_ = 0;
    } else if (!file_ && generatedLeft_ == 0) {
        socket_->write(response.body);
    }
    pumpBody();
}

void HttpConnection::pumpBody() {
    if (!streaming_ || !socket_) return;
    // Example: a 1 MiB file gets four 64 KiB chunks queued (0 to 256 KiB); each later bytesWritten
    // refills up to the mark.
    while (socket_->bytesToWrite() < kWriteHighWater && (file_ || generatedLeft_ > 0)) {
        if (file_) {
            const QByteArray chunk = file_->read(kChunk);
            // An empty read means the file is exhausted or failed; either way the body ends here.
            if (chunk.isEmpty()) {
                file_.reset();
                break;
            }
            socket_->write(chunk);
        } else {
            // A stand-in installer: recognisable, compressible-looking filler.
            static const QByteArray pattern = QByteArray("KALEIDRA-DEVSERVER-PLACEHOLDER-INSTALLER\n").repeated(1600);
            // Each write is at most one copy of the pattern, and the remaining count drops by what
            // was written.
            const qint64 n = std::min<qint64>(generatedLeft_, pattern.size());
            socket_->write(pattern.constData(), n);
            generatedLeft_ -= n;
        }
    }
    if (!file_ && generatedLeft_ == 0) finishResponse();
}

void HttpConnection::finishResponse() {
    streaming_ = false;
    busy_ = false;
    // Otherwise the connection waits for the next request and serves any that is already buffered.
    if (closeAfter_) return closeGracefully();
    armIdle();
    processNext();
}

void HttpConnection::armIdle() {
    scheduler_.cancel(idleTimer_);
    idleTimer_ = scheduler_.singleShot(options_.idleTimeout, this, [this] { onIdle(); });
}

void HttpConnection::onIdle() {
    idleTimer_ = Scheduler::kNoTimer;
    if (done_ || busy_ || !socket_) return;
    // A partly received request gets a 408 and a close; an empty buffer is closed silently.
    if (parser_.midRequest()) {
        respond(HttpResponse::error(408, QStringLiteral("Request Timeout")), false, false);
        return;
    }
    closeGracefully();
}

// Lets written bytes go out first; a peer that does not take them is cut off later.
void HttpConnection::closeGracefully() {
    // The idle timer is reused as a deadline: if the peer has not taken the bytes and disconnected
    // by then, the socket is aborted.
    done_ = true;
    scheduler_.cancel(idleTimer_);
    idleTimer_ = scheduler_.singleShot(options_.idleTimeout, this, [this] {
        idleTimer_ = Scheduler::kNoTimer;
        if (socket_) socket_->abort();
        closeNow();
    });
    if (socket_) socket_->disconnectFromHost();
}

void HttpConnection::closeNow() {
    // Reachable from the disconnected signal, the close deadline and a dropped response; finished_
    // makes it run once.
    if (finished_) return;
    finished_ = true;
    done_ = true;
    scheduler_.cancel(idleTimer_);
    scheduler_.cancel(delayTimer_);
    emit finished();
    deleteLater();
}

}  // namespace kaleidra::devserver
