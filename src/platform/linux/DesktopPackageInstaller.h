#pragma once

#include "platform/InstallerLauncher.h"

#include <QObject>
#include <QStringList>

namespace kaleidra {

// Hands a verified package to the desktop's package installer, the way a player
// opens a downloaded package: the command (default: the build setting, usually
// xdg-open; KALEIDRA_PACKAGE_INSTALLER overrides it) is started detached with the
// package's path as its last argument.
class DesktopPackageInstaller final : public QObject, public InstallerLauncher {
    Q_OBJECT
public:
    explicit DesktopPackageInstaller(QStringList command, QObject* parent = nullptr);

    // The build setting, or the environment's override, split into program and arguments.
    static QStringList configuredCommand();

    std::optional<QString> start(const QString& path) override;

private:
    QStringList command_;
};

// Ends the program by leaving the event loop with the code.
class EventLoopExit final : public QObject, public ProcessExit {
    Q_OBJECT
public:
    using QObject::QObject;
    void exit(int code) override;
};

}  // namespace kaleidra
