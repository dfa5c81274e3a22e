/*
 * Carries one socket connection between two windows: incoming bytes pass through FrameReader and
 * decodeMessage into handle, which insists on a hello first and then passes calls to callHandler_
 * and answers to complete. Each outgoing call gets the next call id and waits in pending_ with a
 * timeout timer until a result, an error, the timeout or close ends it. close acts only once: it
 * marks the link closed, fails pending calls with kErrorWindowGone, aborts the socket and runs the
 * closed handler.
 */
#include "WindowLink.h"

#include "core/common/Logger.h"

#include <QLocalSocket>

#include <memory>

namespace kaleidra::ipc {

WindowLink::WindowLink(QLocalSocket* socket, Scheduler& scheduler, WindowId ownId, QObject* parent)
    : QObject(parent), socket_(socket), scheduler_(scheduler), ownId_(ownId) {
    // Parenting the socket makes it die with the link.
    socket_->setParent(this);
    connect(socket_, &QLocalSocket::readyRead, this, &WindowLink::onReadyRead);
    connect(socket_, &QLocalSocket::disconnected, this, [this] { close(QString()); });
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        // An error on a socket that is still connected leaves the link open.
        if (socket_->state() != QLocalSocket::ConnectedState) close(QString());
    });
}

WindowLink::~WindowLink() {
    // The closed handler is dropped first so the owner is not told about a link that is already
    // being destroyed.
    closedHandler_ = nullptr;
    close(QString());
}

QString WindowLink::describePeer() const {
    return peer_ ? QStringLiteral("window %1").arg(*peer_) : QStringLiteral("an unidentified window");
}

void WindowLink::sendHello() {
    if (helloSent_) return;
    // helloSent_ becomes true only when the hello was actually written, so a failed send can be
    // tried again.
    helloSent_ = send(WindowMessage::hello(ownId_));
}

void WindowLink::readPending() {
    if (closed_) return;
    // A zero timeout polls what the socket already holds without blocking.
    socket_->waitForReadyRead(0);
    onReadyRead();
}

bool WindowLink::send(const WindowMessage& message) {
    if (closed_) return false;
    const QByteArray frame = encodeFrame(message);
    // An empty frame means the message passed kMaxFrameBytes; callers turn that into
    // kErrorTooLarge.
    if (frame.isEmpty()) return false;
    socket_->write(frame);
    return true;
}

void WindowLink::call(const QString& method, const QString& argument, ContextCallback<WindowCallOutcome> done) {
    if (closed_) {
        done.later(WindowCallOutcome{std::nullopt, kErrorWindowGone});
        return;
    }
    // Call ids count up from 1 per link, and an id is used up even when the send fails.
    const qint64 callId = nextCallId_++;
    if (!send(WindowMessage::call(callId, ownId_, method, argument))) {
        done.later(WindowCallOutcome{std::nullopt, kErrorTooLarge});
        return;
    }
    PendingCall pending{std::move(done)};
    pending.timer = scheduler_.singleShot(kCallTimeout, this, [this, callId] {
        complete(callId, WindowCallOutcome{std::nullopt, kErrorTimeout});
    });
    pending_.emplace(callId, std::move(pending));
}

void WindowLink::complete(qint64 callId, WindowCallOutcome outcome) {
    const auto it = pending_.find(callId);
    // An answer that arrives after its call timed out ends up here; it is logged and the link
    // stays open.
    if (it == pending_.end()) {
        klog(QStringLiteral("[WindowChannel] Ignored an answer to no open call (%1) from %2")
                 .arg(callId)
                 .arg(describePeer()));
        return;
    }
    PendingCall pending = std::move(it->second);
    pending_.erase(it);
    scheduler_.cancel(pending.timer);
    pending.done(std::move(outcome));
}

void WindowLink::close(const QString& reason) {
    if (closed_) return;
    closed_ = true;
    if (!reason.isEmpty()) klog(QStringLiteral("[WindowChannel] Refused %1: %2").arg(describePeer(), reason));
    // pending_ is moved to a local and cleared before the callbacks are run, so the map is empty
    // when they run.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, call] : pending) {
        scheduler_.cancel(call.timer);
        call.done.later(WindowCallOutcome{std::nullopt, kErrorWindowGone});
    }
    socket_->abort();
    // Moving the handler out means it runs at most once, even if close is reached again.
    if (auto handler = std::move(closedHandler_)) handler();
}

void WindowLink::onReadyRead() {
    if (closed_) return;
    reader_.append(socket_->readAll());
    // A handler run from handle may destroy this link; the guard ends the loop instead of reading
    // freed members.
    QPointer<WindowLink> self(this);
    while (self && !closed_) {
        QByteArray body;
        const FrameReader::Status status = reader_.next(&body);
        // A partial frame stays in the reader until more bytes arrive.
        if (status == FrameReader::Status::NeedMore) return;
        if (status == FrameReader::Status::Oversized) return close(QStringLiteral("oversized message"));
        QString why;
        const auto message = decodeMessage(body, &why);
        if (!message) return close(QStringLiteral("malformed message (") + why + QLatin1Char(')'));
        handle(*message);
    }
}

void WindowLink::handle(const WindowMessage& message) {
    if (!helloSeen_) {
        if (message.kind != WindowMessage::Kind::Hello) return close(QStringLiteral("first message is not a hello"));
        helloSeen_ = true;
        // The peer id is not set here; the hello handler either calls accept or closes the link.
        if (helloHandler_) helloHandler_(message.windowId);
        return;
    }
    switch (message.kind) {
    case WindowMessage::Kind::Hello:
        return close(QStringLiteral("second hello"));
    case WindowMessage::Kind::Call: {
        if (!peer_) return close(QStringLiteral("call before its window id was accepted"));
        // A call must carry the accepted peer id as its caller, otherwise the link closes.
        if (message.caller != *peer_) return close(QStringLiteral("call claims another caller id"));
        // The shared flag lets only the first reply count, and the QPointer makes a reply that
        // arrives after the link is destroyed do nothing.
        auto replied = std::make_shared<bool>(false);
        QPointer<WindowLink> self(this);
        const qint64 callId = message.callId;
        WindowChannel::Reply reply = [self, callId, replied](std::optional<QString> result) {
            if (*replied) return;
            *replied = true;
            if (self) self->sendReply(callId, result);
        };
        if (!callHandler_) {
            *replied = true;
            send(WindowMessage::errorOf(callId, kErrorNoHandler));
            return;
        }
        callHandler_(message.method, message.argument, *peer_, std::move(reply));
        return;
    }
    case WindowMessage::Kind::Result:
        return complete(message.callId, WindowCallOutcome{message.result, std::nullopt});
    case WindowMessage::Kind::Error:
        return complete(message.callId, WindowCallOutcome{std::nullopt, message.error});
    }
}

void WindowLink::sendReply(qint64 callId, const std::optional<QString>& result) {
    if (send(WindowMessage::resultOf(callId, result))) return;
    // A result too large to encode is answered with an error, so the caller is not left waiting
    // until its timeout.
    send(WindowMessage::errorOf(callId, kErrorTooLarge));
}

}  // namespace kaleidra::ipc
