#pragma once

#include "core/common/ContextCallback.h"
#include "core/ipc/WindowChannel.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace kaleidra::test {

// A window's end of the inter-window calls that records every call. Calls are
// answered from the event loop with the outcome set for their method (a result of
// none unless told otherwise); with `hold` they wait until answer() is called.
class RecordingWindowChannel final : public WindowChannel {
public:
    struct Call {
        WindowId target = 0;
        QString method;
        QString argument;
        ContextCallback<WindowCallOutcome> done;
        bool answered = false;
    };

    WindowId id = 1;
    bool hold = false;
    QHash<QString, WindowCallOutcome> outcomes;
    QList<Call> calls;
    MethodHandler handler;

    WindowId windowId() const override { return id; }

    void invokeMethod(WindowId target, const QString& method, const QString& argument, QObject* context,
                      ResultCallback done) override {
        calls.append({target, method, argument, ContextCallback<WindowCallOutcome>(context, std::move(done)), false});
        if (!hold) answer(int(calls.size()) - 1, outcomes.value(method));
    }

    void setMethodHandler(MethodHandler h) override { handler = std::move(h); }

    // Answers call `index` (later, from the event loop).
    void answer(int index, WindowCallOutcome outcome) {
        Call& call = calls[index];
        if (call.answered) return;
        call.answered = true;
        call.done.later(std::move(outcome));
    }
    void answerLast(WindowCallOutcome outcome) { answer(int(calls.size()) - 1, std::move(outcome)); }

    static WindowCallOutcome result(const QString& text) { return {text, std::nullopt}; }
    static WindowCallOutcome failure(const QString& error) { return {std::nullopt, error}; }

    QStringList methods() const {
        QStringList out;
        for (const Call& call : calls) out << call.method;
        return out;
    }
    // "method argument" of every call, for comparing whole sequences.
    QStringList lines() const {
        QStringList out;
        for (const Call& call : calls) out << call.method + QLatin1Char(' ') + call.argument;
        return out;
    }

    // A call from the main window to this one; the reply given at once, if any.
    std::optional<std::optional<QString>> callIn(const QString& method, const QString& argument,
                                                 WindowId caller = kMainWindowId) {
        std::optional<std::optional<QString>> reply;
        if (handler) handler(method, argument, caller, [&reply](std::optional<QString> r) { reply = r; });
        return reply;
    }
};

}  // namespace kaleidra::test
