// kaleidra-devserver: the reference backend for the demo, the integration tests
// and the community's developers. Usage: kaleidra-devserver [--port N] [--config FILE]
#include "DevServer.h"

#include "core/common/Logger.h"
#include "core/common/QtScheduler.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace kaleidra;
using namespace kaleidra::devserver;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kaleidra-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference backend of Kaleidra (HTTP API, WebSocket, admin API)."));
    parser.addHelpOption();
    // The default port is 8787. With 0 the system picks a port, which is why the printed address
    // uses server.port() and not this value.
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("8787"));
    QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("JSON file whose members replace the built-in ones."),
                                    QStringLiteral("file"));
    QCommandLineOption logOption(QStringLiteral("log-file"), QStringLiteral("Also append the log to this file."),
                                 QStringLiteral("file"));
    QCommandLineOption dumpOption(QStringLiteral("print-default-config"), QStringLiteral("Print the built-in configuration and exit."));
    parser.addOptions({portOption, configOption, logOption, dumpOption});
    parser.process(app);

    // The log goes to standard error; a file only when asked for.
    Logger::setLogFilePath(parser.isSet(logOption) ? parser.value(logOption) : QProcess::nullDevice());
    // This is handled before the port and the configuration are checked, so it works even when
    // other options are bad.
    if (parser.isSet(dumpOption)) {
        QFile file(QStringLiteral(":/devserver/default-config.json"));
        if (!file.open(QIODevice::ReadOnly)) return 1;
        const QByteArray text = file.readAll();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return 0;
    }

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // toUInt fails on anything but an unsigned number, so "-1" and "abc" are refused like 70000.
    // Exit code 2 marks bad usage or configuration, and 1 a failure at run time.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "kaleidra-devserver: --port needs a number from 0 to 65535\n");
        return 2;
    }

    QString error;
    // Without --config, the built-in configuration is used, as overrides from an empty object.
    std::optional<DevConfig> config = parser.isSet(configOption) ? DevConfig::load(parser.value(configOption), &error)
                                                                 : DevConfig::fromOverrides(json::Json::object(), &error);
    if (!config) {
        std::fprintf(stderr, "kaleidra-devserver: %s\n", qPrintable(error));
        return 2;
    }
    const QByteArray envToken = qgetenv("KALEIDRA_DEVSERVER_ADMIN_TOKEN");
    const bool tokenFromEnv = !envToken.isEmpty();
    // A non-empty environment variable replaces whatever token the file or the defaults set; an
    // empty one is ignored.
    if (tokenFromEnv) config->adminToken = QString::fromUtf8(envToken);

    QtScheduler scheduler;
    DevServer server(std::move(*config), scheduler);
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "kaleidra-devserver: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    // An empty token, from any source, turns the admin API off, and the log says which source
    // applied.
    klog(QStringLiteral("[DevServer] admin API %1").arg(
        server.config().adminToken.isEmpty() ? QStringLiteral("disabled (empty admin token)")
        : tokenFromEnv                      ? QStringLiteral("token from KALEIDRA_DEVSERVER_ADMIN_TOKEN")
                                            : QStringLiteral("token from the configuration")));
    // The one line on standard output: tests and scripts read the port from it.
    std::printf("kaleidra-devserver listening on http://127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    // Runs the Qt event loop until the application quits; its exit code becomes main's.
    return app.exec();
}
