// Appends many log lines to one file; two copies run at once in the logger test.
// With a fifth argument "fatal" it ends through qFatal after the lines.
#include "core/common/Logger.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    kaleidra::Logger::setLogFilePath(args[1]);
    kaleidra::Logger::setPrintToStderr(false);
    const QString tag = args[2];
    const int count = args[3].toInt();
    const QString filler(200, QLatin1Char('x'));
    for (int i = 0; i < count; ++i) kaleidra::klog(QStringLiteral("%1 %2 %3 end").arg(tag).arg(i).arg(filler));
    if (args.size() > 4 && args[4] == QLatin1String("fatal")) {
        kaleidra::Logger::installQtMessageHandler();
        qFatal("last words");
    }
    return 0;
}
