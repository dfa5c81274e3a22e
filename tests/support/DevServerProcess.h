#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <memory>

namespace kaleidra::testing {

// Runs the built kaleidra-devserver for a test: on a free loopback port, with a
// fresh random admin token, optionally with configuration overrides. Stopped by
// stop() or the destructor.
//
//   DevServerProcess server;
//   server.setConfig(R"({"voteTimeoutMs": 300})");
//   QVERIFY2(server.start(), qPrintable(server.output()));
//   controller.connectTo(server.baseUrl());
//   server.admin("/admin/announce", R"({"text": "Hola", "instant": false})");
class DevServerProcess {
public:
    struct Answer {
        int status = 0;  // 0 when no answer came
        QByteArray body;
    };

    DevServerProcess();
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    // A JSON object whose members replace the built-in configuration's (see the
    // README's devserver section). Takes effect at the next start().
    void setConfig(const QByteArray& jsonObject) { config_ = jsonObject; }
    void setExtraArguments(const QStringList& arguments) { extraArguments_ = arguments; }

    // Starts the server and waits until it has printed its port.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void stop();
    bool isRunning() const;

    quint16 port() const { return port_; }
    QUrl baseUrl() const;       // http://127.0.0.1:<port>
    QUrl webSocketUrl() const;  // ws://127.0.0.1:<port>/ws
    QString adminToken() const { return adminToken_; }
    // What the server printed on standard error so far (its log), for failure messages.
    QString output() const;

    // POSTs `jsonBody` (GET when it is empty) to an admin path such as
    // "/admin/announce" with the admin token, and waits for the answer.
    Answer admin(const QString& path, const QByteArray& jsonBody = QByteArrayLiteral("{}"),
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The devserver executable: $KALEIDRA_DEVSERVER_BIN, else the one this build made.
    static QString executablePath();

private:
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray config_;
    QStringList extraArguments_;
    QString adminToken_;
    quint16 port_ = 0;
};

}  // namespace kaleidra::testing
