#pragma once

#include "core/ipc/MultiWindow.h"
#include "core/ipc/WindowChannel.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

namespace kaleidra::test {

// The main window's side of the facility without processes: records what was sent
// and opened; the test answers calls itself.
class FakeWindows final : public WindowChannel, public MultiWindow {
public:
    struct Sent {
        WindowId target;
        QString method;
        QString argument;
        ResultCallback done;
    };
    std::vector<Sent> sent;
    QStringList createdArguments;
    QList<WindowId> open;
    MethodHandler handler;
    bool launchFails = false;
    WindowId nextId = 1;

    WindowId windowId() const override { return kMainWindowId; }
    void invokeMethod(WindowId target, const QString& method, const QString& argument, QObject*,
                      ResultCallback done) override {
        sent.push_back({target, method, argument, std::move(done)});
    }
    void setMethodHandler(MethodHandler h) override { handler = std::move(h); }
    std::optional<WindowId> createWindow(const QString& argument) override {
        if (launchFails) return std::nullopt;
        createdArguments << argument;
        open << nextId;
        return nextId++;
    }
    QList<WindowId> getAllSubWindowIds() const override { return open; }

    // Calls the installed handler as window `caller` would; the reply, if one came.
    std::optional<std::optional<QString>> call(const QString& method, const QString& argument, WindowId caller = 1) {
        std::optional<std::optional<QString>> answer;
        handler(method, argument, caller, [&answer](std::optional<QString> result) { answer = result; });
        return answer;
    }
    QStringList sentMethods() const {
        QStringList out;
        for (const auto& s : sent) out << s.method;
        return out;
    }
};

}  // namespace kaleidra::test
