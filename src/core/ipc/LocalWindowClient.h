#pragma once

#include "core/common/ContextCallback.h"
#include "core/common/Scheduler.h"
#include "core/ipc/WindowChannel.h"

#include <QObject>

#include <functional>
#include <vector>

namespace kaleidra {

class WindowSurface;
namespace ipc {
class WindowLink;
}

// A secondary window's end: connects to the main window's socket, says its id and
// expects the main window to answer with id 0. Calls go to the main window only;
// the window operations (show, frame, title) are carried out on `surface`, every
// other call goes to the method handler.
class LocalWindowClient final : public QObject, public WindowChannel {
    Q_OBJECT
public:
    LocalWindowClient(Scheduler& scheduler, WindowId ownId, WindowSurface* surface, QObject* parent = nullptr);
    ~LocalWindowClient() override;

    // Calls made before the main window has answered wait for it.
    void connectTo(const QString& serverName);
    bool isConnected() const { return ready_; }
    // Runs once, when the link to the main window ends or cannot be made.
    void setLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }

    WindowId windowId() const override { return ownId_; }
    void invokeMethod(WindowId target, const QString& method, const QString& argument, QObject* context,
                      ResultCallback done) override;
    void setMethodHandler(MethodHandler handler) override { handler_ = std::move(handler); }

private:
    struct QueuedCall {
        QString method;
        QString argument;
        ContextCallback<WindowCallOutcome> done;
    };

    void onCall(const QString& method, const QString& argument, WindowId caller, Reply reply);
    void onLost();

    Scheduler& scheduler_;
    WindowId ownId_;
    WindowSurface* surface_;
    ipc::WindowLink* link_ = nullptr;
    bool ready_ = false;
    bool lost_ = false;
    std::vector<QueuedCall> queued_;
    MethodHandler handler_;
    std::function<void()> lostHandler_;
};

}  // namespace kaleidra
