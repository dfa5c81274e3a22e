#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace kaleidra {

namespace detail {
// An object living on the calling thread, for posting unbound callbacks.
QObject* contextCallbackAnchor();
}  // namespace detail

// The one way a service calls back into whoever asked it for something.
//
// A callback is bound to a context object when it is made:
//  - a context was given: the callback runs only while that object still lives, on
//    the object's thread; once the object is destroyed the callback never runs;
//  - the context is null: the callback is bound to nothing and always runs, on the
//    thread that made it.
//
// Calling it runs the callback at once (when the answer already arrives from the
// event loop); later() first posts it to the event loop, so that the asking code has
// finished before its callback runs. An empty callback does nothing either way.
template <typename... Args>
class ContextCallback {
public:
    using Function = std::function<void(Args...)>;

    ContextCallback() = default;
    ContextCallback(QObject* context, Function callback)
        : context_(context), bound_(context != nullptr), callback_(std::move(callback)) {}

    // False once a given context is gone; always true for a null context.
    bool alive() const { return !bound_ || !context_.isNull(); }

    void operator()(Args... args) const {
        if (callback_ && alive()) callback_(std::forward<Args>(args)...);
    }

    void later(Args... args) const {
        if (!callback_ || !alive()) return;
        QObject* target = bound_ ? context_.data() : detail::contextCallbackAnchor();
        QMetaObject::invokeMethod(
            target, [self = *this, ... values = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
                self(std::move(values)...);
            },
            Qt::QueuedConnection);
    }

    // The context to hand on to a further asynchronous step, so that it is bound to
    // the same object: null for an unbound callback.
    QObject* context() const { return bound_ ? context_.data() : nullptr; }

private:
    QPointer<QObject> context_;
    bool bound_ = false;
    Function callback_;
};

// Shorthands: bindToContext(context, fn) and callLater(context, fn, args...).
template <typename... Args>
ContextCallback<Args...> bindToContext(QObject* context, std::function<void(Args...)> callback) {
    return ContextCallback<Args...>(context, std::move(callback));
}

inline void callLater(QObject* context, std::function<void()> callback) {
    ContextCallback<>(context, std::move(callback)).later();
}

}  // namespace kaleidra
