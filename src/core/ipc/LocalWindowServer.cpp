/*
 * Runs the main window's side of the inter-window calls: a local socket server that starts
 * secondary window processes and pairs each incoming connection with the id it was started under.
 * createWindow reserves an id in starting_ with a deadline timer and launches the process, and
 * calls made to that id wait in its queue. Each new connection becomes a WindowLink whose hello
 * onHello checks against starting_; a match moves the link into windows_, cancels the deadline and
 * replays the queued calls. A closed link leaves windows_, and a missed deadline drops the entry
 * and fails its queued calls with kErrorWindowGone.
 */
#include "LocalWindowServer.h"

#include "core/common/Logger.h"
#include "core/ipc/WindowLink.h"
#include "core/ipc/WindowProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kaleidra {

using ipc::WindowLink;

QString LocalWindowServer::defaultServerName() {
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // RuntimeLocation can come back empty, and then the temp directory is used instead; the pid
    // suffix keeps two running main windows apart, e.g. pid 4242 gives
    // ".../kaleidra-windows-4242".
    if (directory.isEmpty()) directory = QDir::tempPath();
    return directory + QStringLiteral("/kaleidra-windows-") + QString::number(QCoreApplication::applicationPid());
}

LocalWindowServer::LocalWindowServer(Scheduler& scheduler, WindowProcessLauncher& launcher, QObject* parent)
    : QObject(parent), scheduler_(scheduler), launcher_(launcher), server_(new QLocalServer(this)) {
    // UserAccessOption limits connections to the user who owns this process.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LocalWindowServer::onNewConnection);
}

LocalWindowServer::~LocalWindowServer() {
    // Windows still starting have calls waiting for them; failing those calls here keeps the rule
    // that every call completes once.
    for (auto& [id, starting] : starting_) {
        for (auto& call : starting.queued) call.done.later(WindowCallOutcome{std::nullopt, ipc::kErrorWindowGone});
    }
    starting_.clear();
    // The map is moved to a local before the links are deleted, and the member is cleared because
    // a moved-from map's contents are unspecified.
    const auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [id, link] : windows) delete link;
}

bool LocalWindowServer::listen(const QString& name) {
    // A socket left by a process that ended without closing it (same pid, same user).
    QLocalServer::removeServer(name);
    // On failure isListening stays false, so every later createWindow is refused.
    if (server_->listen(name)) return true;
    klog(QStringLiteral("[WindowChannel] Could not listen on ") + name + QStringLiteral(": ") + server_->errorString());
    return false;
}

QString LocalWindowServer::serverName() const { return server_->fullServerName(); }

std::optional<WindowId> LocalWindowServer::createWindow(const QString& argument) {
    if (!server_->isListening()) {
        klog(QStringLiteral("[WindowChannel] Cannot open a window: no socket"));
        return std::nullopt;
    }
    // Ids start at 1 and only increase, so the main window's 0 is never handed out; an id is used
    // up even when the launch below fails.
    const WindowId id = nextId_++;
    // For id 3 and argument "x" the child gets ["multi_window", "3", "x"]; the socket name reaches
    // it through the environment variable, not the arguments.
    const QStringList arguments{QStringLiteral("multi_window"), QString::number(id), argument};
    if (!launcher_.launch(arguments, socketVariable(), server_->fullServerName())) {
        klog(QStringLiteral("[WindowChannel] Could not start window %1").arg(id));
        return std::nullopt;
    }
    Starting starting;
    // The entry is added only after a successful launch, so a failed start leaves nothing behind
    // to time out.
    starting.deadline = scheduler_.singleShot(kStartTimeout, this, [this, id] { startTimedOut(id); });
    starting_.emplace(id, std::move(starting));
    return id;
}

QList<WindowId> LocalWindowServer::getAllSubWindowIds() const {
    QList<WindowId> ids;
    for (const auto& [id, link] : windows_) ids.append(id);
    for (const auto& [id, starting] : starting_) ids.append(id);
    // Each map is ordered but their concatenation is not: windows {2} and starting {1,3} give
    // [2,1,3], which sorts to [1,2,3].
    std::sort(ids.begin(), ids.end());
    return ids;
}

void LocalWindowServer::invokeMethod(WindowId target, const QString& method, const QString& argument,
                                     QObject* context, ResultCallback done) {
    ContextCallback<WindowCallOutcome> callback(context, std::move(done));
    if (const auto it = windows_.find(target); it != windows_.end()) {
        it->second->call(method, argument, std::move(callback));
        return;
    }
    if (const auto it = starting_.find(target); it != starting_.end()) {
        // Calls queue in arrival order and onHello sends them in that same order once the window
        // connects.
        it->second.queued.push_back({method, argument, std::move(callback)});
        return;
    }
    // This covers ids never started, ids that timed out or disconnected, and the main window's own
    // id 0.
    callback.later(WindowCallOutcome{std::nullopt, ipc::kErrorUnknownWindow});
}

void LocalWindowServer::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The link identifies itself as the main window (0); the peer's id stays unset until
        // onHello accepts it.
        auto* link = new WindowLink(socket, scheduler_, kMainWindowId, this);
        link->setHelloHandler([this, link](WindowId claimed) { onHello(link, claimed); });
        link->setClosedHandler([this, link] { onClosed(link); });
        // peerId is set only by accept in onHello, so a link still without it after kHelloTimeout
        // is closed; close does nothing on a link already closed.
        scheduler_.singleShot(ipc::kHelloTimeout, link, [link] {
            if (!link->peerId()) link->close(QStringLiteral("no hello in time"));
        });
    }
}

void LocalWindowServer::onHello(WindowLink* link, WindowId claimed) {
    // The window already connected under this id keeps its link; only the newcomer is closed.
    if (windows_.count(claimed)) {
        return link->close(QStringLiteral("a second connection claiming window %1").arg(claimed));
    }
    const auto it = starting_.find(claimed);
    // An id that timed out is no longer in starting_, so a late hello from it is refused here.
    if (it == starting_.end()) return link->close(QStringLiteral("unknown window %1").arg(claimed));
    Starting starting = std::move(it->second);
    starting_.erase(it);
    // Cancelling the deadline stops startTimedOut from running for a window that has now
    // connected.
    scheduler_.cancel(starting.deadline);

    // The peer id is accepted before anything else, because WindowLink closes a link that sends a
    // call before its id is accepted.
    link->accept(claimed);
    link->setCallHandler([this](const QString& method, const QString& argument, WindowId caller, Reply reply) {
        // With no handler set, the caller gets a result holding no text, not an error.
        if (!handler_) return reply(std::nullopt);
        handler_(method, argument, caller, std::move(reply));
    });
    windows_.emplace(claimed, link);
    // The main window answers the hello only after accepting, so the secondary window hears back
    // only when its id was accepted.
    link->sendHello();
    klog(QStringLiteral("[WindowChannel] Window %1 connected").arg(claimed));
    // Queued calls go out after the hello reply, in the order they were queued.
    for (auto& call : starting.queued) link->call(call.method, call.argument, std::move(call.done));
}

void LocalWindowServer::onClosed(WindowLink* link) {
    if (const auto id = link->peerId()) {
        const auto it = windows_.find(*id);
        // Only the link actually stored under that id is removed from windows_.
        if (it != windows_.end() && it->second == link) {
            windows_.erase(it);
            klog(QStringLiteral("[WindowChannel] Window %1 disconnected").arg(*id));
        }
    }
    // deleteLater, because this runs from inside the link's own close, possibly within one of its
    // socket signal handlers.
    link->deleteLater();
}

void LocalWindowServer::startTimedOut(WindowId id) {
    const auto it = starting_.find(id);
    // The entry is already gone when the window said hello in time.
    if (it == starting_.end()) return;
    Starting starting = std::move(it->second);
    starting_.erase(it);
    klog(QStringLiteral("[WindowChannel] Window %1 did not connect in time").arg(id));
    for (auto& call : starting.queued) call.done.later(WindowCallOutcome{std::nullopt, ipc::kErrorWindowGone});
}

}  // namespace kaleidra
