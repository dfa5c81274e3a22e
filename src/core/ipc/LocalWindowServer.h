#pragma once

#include "core/common/ContextCallback.h"
#include "core/common/Scheduler.h"
#include "core/ipc/MultiWindow.h"
#include "core/ipc/WindowChannel.h"

#include <QObject>

#include <map>
#include <vector>

class QLocalServer;

namespace kaleidra {

class WindowProcessLauncher;
namespace ipc {
class WindowLink;
}

// The main window's end (id 0): a local socket server in the user's runtime
// directory that only this user may connect to. A secondary window is started with
// an id of our choosing and must connect and say that id within kStartTimeout;
// calls made to it meanwhile wait for it. A connection that claims an id we did
// not start, or one already connected, is refused (logged).
class LocalWindowServer final : public QObject, public WindowChannel, public MultiWindow {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kStartTimeout{20000};
    // The environment variable through which a secondary window learns the socket.
    static QString socketVariable() { return QStringLiteral("KALEIDRA_WINDOW_SOCKET"); }
    // "<runtime dir>/kaleidra-windows-<pid>": one per user and per running main window.
    static QString defaultServerName();

    LocalWindowServer(Scheduler& scheduler, WindowProcessLauncher& launcher, QObject* parent = nullptr);
    ~LocalWindowServer() override;

    // False (logged) when the socket cannot be made.
    bool listen(const QString& name = defaultServerName());
    QString serverName() const;

    WindowId windowId() const override { return kMainWindowId; }
    void invokeMethod(WindowId target, const QString& method, const QString& argument, QObject* context,
                      ResultCallback done) override;
    void setMethodHandler(MethodHandler handler) override { handler_ = std::move(handler); }

    std::optional<WindowId> createWindow(const QString& argument) override;
    QList<WindowId> getAllSubWindowIds() const override;

private:
    struct QueuedCall {
        QString method;
        QString argument;
        ContextCallback<WindowCallOutcome> done;
    };
    struct Starting {
        Scheduler::TimerId deadline = Scheduler::kNoTimer;
        std::vector<QueuedCall> queued;
    };

    void onNewConnection();
    void onHello(ipc::WindowLink* link, WindowId claimed);
    void onClosed(ipc::WindowLink* link);
    void startTimedOut(WindowId id);

    Scheduler& scheduler_;
    WindowProcessLauncher& launcher_;
    QLocalServer* server_;
    std::map<WindowId, ipc::WindowLink*> windows_;
    std::map<WindowId, Starting> starting_;
    MethodHandler handler_;
    WindowId nextId_ = 1;
};

}  // namespace kaleidra
