/*
 * Starts a secondary window by running this same executable again, detached, with the given
 * arguments, the current working directory and the system environment plus the socket variable;
 * the result is whether the detached start succeeded.
 */
#include "WindowProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace kaleidra {

bool DetachedWindowLauncher::launch(const QStringList& arguments, const QString& socketVariable,
                                    const QString& socketName) {
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::currentPath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(socketVariable, socketName);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

}  // namespace kaleidra
