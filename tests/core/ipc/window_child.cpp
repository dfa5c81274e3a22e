// A secondary window without a window: connects to the socket it was started with,
// answers "whoami" with its process id and never answers "hang".
#include "core/common/QtScheduler.h"
#include "core/ipc/LocalWindowClient.h"
#include "core/ipc/LocalWindowServer.h"

#include <QCoreApplication>

using namespace kaleidra;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.at(1) != QLatin1String("multi_window")) return 2;
    QtScheduler scheduler;
    LocalWindowClient client(scheduler, args.at(2).toLongLong(), nullptr);
    client.setMethodHandler([](const QString& method, const QString&, WindowId, WindowChannel::Reply reply) {
        if (method == QLatin1String("whoami")) reply(QString::number(QCoreApplication::applicationPid()));
    });
    client.setLostHandler([] { QCoreApplication::exit(0); });
    client.connectTo(qEnvironmentVariable(qPrintable(LocalWindowServer::socketVariable())));
    return app.exec();
}
