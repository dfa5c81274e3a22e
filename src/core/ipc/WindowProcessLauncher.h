#pragma once

#include <QString>
#include <QStringList>

namespace kaleidra {

// Starts a secondary window's process: this program again, with `arguments` and
// the environment variable `socketVariable` set to the main window's socket.
class WindowProcessLauncher {
public:
    virtual ~WindowProcessLauncher() = default;
    virtual bool launch(const QStringList& arguments, const QString& socketVariable, const QString& socketName) = 0;
};

// The real one: QProcess, detached, in the current working directory (the windows
// share "logs.txt").
class DetachedWindowLauncher final : public WindowProcessLauncher {
public:
    bool launch(const QStringList& arguments, const QString& socketVariable, const QString& socketName) override;
};

}  // namespace kaleidra
