/*
 * Starts the configured desktop package installer on a package path without waiting for it, and
 * ends the program by leaving the Qt event loop with a code.
 */
#include "DesktopPackageInstaller.h"

#include "kaleidra/BuildConfig.h"

#include <QCoreApplication>
#include <QProcess>

namespace kaleidra {

DesktopPackageInstaller::DesktopPackageInstaller(QStringList command, QObject* parent)
    : QObject(parent), command_(std::move(command)) {}

QStringList DesktopPackageInstaller::configuredCommand() {
    QString text = qEnvironmentVariable("KALEIDRA_PACKAGE_INSTALLER");
    // A blank or whitespace-only override falls back to the build setting.
    if (text.trimmed().isEmpty()) text = QString::fromUtf8(build::kPackageInstaller);
    // splitCommand honours quotes, so the text "my tool" --install becomes the two items my tool
    // and --install.
    return QProcess::splitCommand(text);
}

std::optional<QString> DesktopPackageInstaller::start(const QString& path) {
    if (command_.isEmpty()) return QStringLiteral("no package installer is configured");
    // The first word is the program; the path is appended after the configured arguments, so a
    // command of just xdg-open runs it with the path as its only argument.
    QStringList arguments = command_.mid(1);
    arguments << path;
    if (!QProcess::startDetached(command_.first(), arguments)) {
        return QStringLiteral("could not start ") + command_.first();
    }
    // No value means the installer process was started; its outcome is not awaited.
    return std::nullopt;
}

void EventLoopExit::exit(int code) { QCoreApplication::exit(code); }

}  // namespace kaleidra
