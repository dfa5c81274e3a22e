/*
 * Runs the secondary window's end of the window link. connectTo() builds a WindowLink over a local
 * socket, sends the hello and waits for the main window to claim id 0. Calls made meanwhile wait
 * in queued_ and go out in order once the claim is accepted. Incoming window operations act on the
 * surface, and other calls go to the method handler. Losing the link fails every queued call with
 * the window-gone error and runs the lost handler.
 */
#include "LocalWindowClient.h"

#include "core/common/Logger.h"
#include "core/ipc/WindowController.h"
#include "core/ipc/WindowLink.h"
#include "core/ipc/WindowSurface.h"

#include <QLocalSocket>

namespace kaleidra {

using ipc::WindowLink;

LocalWindowClient::LocalWindowClient(Scheduler& scheduler, WindowId ownId, WindowSurface* surface, QObject* parent)
    : QObject(parent), scheduler_(scheduler), ownId_(ownId), surface_(surface) {}

LocalWindowClient::~LocalWindowClient() {
    // Cleared before the link is deleted, so an onLost() reached during that deletion finds no
    // handler to run.
    lostHandler_ = nullptr;
    delete link_;
}

void LocalWindowClient::connectTo(const QString& serverName) {
    // A second connectTo() while a link exists does nothing.
    if (link_) return;
    auto* socket = new QLocalSocket;
    link_ = new WindowLink(socket, scheduler_, ownId_, this);
    link_->setHelloHandler([this](WindowId claimed) {
        if (claimed != kMainWindowId) return link_->close(QStringLiteral("the main window said it is %1").arg(claimed));
        link_->accept(kMainWindowId);
        ready_ = true;
        // The queue is moved out before sending; ready_ is already true, so a call made from
        // inside a reply goes to the link directly instead of into the list being walked.
        auto queued = std::move(queued_);
        queued_.clear();
        for (auto& call : queued) link_->call(call.method, call.argument, std::move(call.done));
    });
    link_->setCallHandler([this](const QString& method, const QString& argument, WindowId caller, Reply reply) {
        onCall(method, argument, caller, std::move(reply));
    });
    link_->setClosedHandler([this] { onLost(); });
    connect(socket, &QLocalSocket::connected, link_, &WindowLink::sendHello);
    // Bound to link_, so this timer cannot fire once the link is deleted.
    scheduler_.singleShot(ipc::kHelloTimeout, link_, [this] {
        // The answer may be waiting behind a busy event loop: read it before giving up.
        if (!ready_ && link_) link_->readPending();
        if (!ready_ && link_) link_->close(QStringLiteral("the main window did not answer in time"));
    });
    socket->connectToServer(serverName);
    // A local socket usually connects at once: say who we are before anything else runs.
    if (socket->state() == QLocalSocket::ConnectedState) link_->sendHello();
}

void LocalWindowClient::invokeMethod(WindowId target, const QString& method, const QString& argument,
                                     QObject* context, ResultCallback done) {
    ContextCallback<WindowCallOutcome> callback(context, std::move(done));
    // Only the main window can be called from here; any other target fails with the unknown-window
    // error.
    if (target != kMainWindowId) return callback.later(WindowCallOutcome{std::nullopt, ipc::kErrorUnknownWindow});
    if (lost_ || !link_) return callback.later(WindowCallOutcome{std::nullopt, ipc::kErrorWindowGone});
    // Until the hello is accepted, calls wait in queued_ in the order they were made.
    if (!ready_) {
        queued_.push_back({method, argument, std::move(callback)});
        return;
    }
    link_->call(method, argument, std::move(callback));
}

void LocalWindowClient::onCall(const QString& method, const QString& argument, WindowId caller, Reply reply) {
    // Non-window methods go to the handler. With no handler, or with no surface for a window
    // method, the reply is std::nullopt.
    if (!ipc::isWindowOperation(method)) {
        if (!handler_) return reply(std::nullopt);
        return handler_(method, argument, caller, std::move(reply));
    }
    if (!surface_) return reply(std::nullopt);
    if (method == ipc::kShowMethod) {
        surface_->show();
    } else if (method == ipc::kSetTitleMethod) {
        surface_->setTitle(argument);
    } else if (method == ipc::kSetFrameMethod) {
        const auto frame = WindowController::parseFrame(argument);
        // A frame that does not parse answers "false"; each operation carried out answers "true".
        if (!frame) {
            klog(QStringLiteral("[WindowChannel] Ignored a window frame that is not one: ") + argument.left(80));
            return reply(QStringLiteral("false"));
        }
        surface_->setFrame(*frame);
    } else {
        return reply(std::nullopt);
    }
    reply(QStringLiteral("true"));
}

void LocalWindowClient::onLost() {
    // Guarded, so a second loss report does nothing.
    if (lost_) return;
    lost_ = true;
    ready_ = false;
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& call : queued) call.done.later(WindowCallOutcome{std::nullopt, ipc::kErrorWindowGone});
    // deleteLater, because onLost() may run from the link's own closed handler.
    if (link_) link_->deleteLater();
    link_ = nullptr;
    // Moved out before the call, so the handler runs at most once.
    if (auto handler = std::move(lostHandler_)) handler();
}

}  // namespace kaleidra
