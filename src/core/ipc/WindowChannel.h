#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

// A window's identifier for the inter-window calls; the main window is 0.
using WindowId = qint64;
inline constexpr WindowId kMainWindowId = 0;

// How a call to another window ended: either a result (a text, or none) or the
// reason it failed (the window is gone, the call timed out, the link broke).
struct WindowCallOutcome {
    std::optional<QString> result;
    std::optional<QString> error;
    bool failed() const { return error.has_value(); }
};

// One window's end of the inter-window calls: named methods with one text
// argument and a text-or-none result, both ways, each call carrying its caller's
// window id. Every call completes exactly once, also when the other window is
// gone (with an error, within a bounded time).
class WindowChannel {
public:
    using ResultCallback = std::function<void(WindowCallOutcome)>;
    using Reply = std::function<void(std::optional<QString>)>;
    // Receives every call made to this window; answers through `reply` (at once or later).
    using MethodHandler =
        std::function<void(const QString& method, const QString& argument, WindowId caller, Reply reply)>;

    virtual ~WindowChannel() = default;

    virtual WindowId windowId() const = 0;
    // `done` runs on `context`'s thread while `context` lives (see ContextCallback).
    virtual void invokeMethod(WindowId target, const QString& method, const QString& argument, QObject* context,
                              ResultCallback done) = 0;
    // One handler per window; a later call replaces the earlier one.
    virtual void setMethodHandler(MethodHandler handler) = 0;
};

}  // namespace kaleidra
