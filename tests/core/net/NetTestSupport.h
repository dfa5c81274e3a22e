#pragma once

// Shared pieces of the realtime-link tests: a real WebSocket server on a loopback
// port, a log recorder, and a rig that signs a controller in against the server.

#include "LogCapture.h"
#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"

#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

namespace kaleidra::test {

using namespace std::chrono_literals;

// A backend stand-in: accepts connections on 127.0.0.1 and records every text
// frame it receives, in order, per connection.
class LoopbackServer : public QObject {
public:
    LoopbackServer() : server_(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {
        QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
        port_ = server_.serverPort();
        QObject::connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                const int index = static_cast<int>(clients.size());
                clients.append(socket);
                frames.append(QStringList());
                QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                 [this, index](const QString& text) { frames[index].append(text); });
            }
        });
    }

    QString backendUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    quint16 port() const { return port_; }
    // Stops listening: later connection attempts are refused.
    void stopListening() { server_.close(); }

    QWebSocket* last() const { return clients.isEmpty() ? nullptr : clients.back(); }
    const QStringList& lastFrames() const { return frames.back(); }
    // Every frame received on the latest connection, parsed.
    json::Json lastFrame() const { return json::parse(lastFrames().back()).value_or(json::Json()); }

    void send(const QString& text) { last()->sendTextMessage(text); }
    void send(const char* text) { send(QString::fromUtf8(text)); }
    void sendJson(const json::Json& object) { send(json::fromStd(json::dump(object))); }
    // Answers the latest frame of the latest connection with an "rpc:result".
    void answerLast(json::Json members) {
        members["event"] = "rpc:result";
        members["requestId"] = lastFrame().value("requestId", "");
        sendJson(members);
    }

    QList<QWebSocket*> clients;
    QList<QStringList> frames;

private:
    QWebSocketServer server_;
    quint16 port_ = 0;
};

// Records the lines logged while it lives (`all`); `lines()` are the
// "[NetworkController]" ones without that mark.
class LogRecorder {
public:
    QStringList lines() const {
        QStringList out;
        for (const QString& line : capture_.startingWith(QStringLiteral("[NetworkController] "))) out.append(line.mid(20));
        return out;
    }
    bool has(const QString& text) const { return lines().contains(text); }
    int count(const QString& text) const { return static_cast<int>(lines().count(text)); }

private:
    LogCapture capture_;

public:
    QStringList& all = capture_.lines;
};

// Logs go to a scratch file, not to the build tree's logs.txt.
inline void useScratchLogFile(QTemporaryDir& dir) {
    Logger::setLogFilePath(dir.filePath(QStringLiteral("logs.txt")));
}

// A controller with a manual clock against a LoopbackServer.
struct Rig {
    ManualScheduler clock;
    LoopbackServer server;
    NetworkController net{clock, server.backendUrl()};
    QObject context;

    // Connects and waits until the server has the connection.
    void open() {
        net.connect();
        QTRY_COMPARE(server.clients.size(), 1);
    }

    // Waits for the next frame on the latest connection (the count it should reach).
    void waitFrames(int count) { QTRY_COMPARE(server.lastFrames().size(), count); }

    // Sends a marker event and waits for its delivery: every frame the server sent
    // before it has been handled, and the callbacks it caused have run.
    void flush() {
        bool seen = false;
        auto sub = net.onRateLimited.subscribe(&context, [&seen](const RateLimitedEvent&) { seen = true; });
        server.send(QStringLiteral(R"({"event":"rate_limited"})"));
        QTRY_VERIFY(seen);
    }

    // Signs in with an accepted "auth", connecting first unless already open;
    // on a fresh socket, frame 1 is the auth call.
    void signIn(const json::Json& user = {{"id", "u1"}, {"username", "Ana"}, {"sceneId", "s-u1"}}) {
        if (server.clients.isEmpty()) open();
        if (QTest::currentTestFailed()) return;
        bool done = false;
        net.authenticate(QStringLiteral("srv-1"), QStringLiteral("CNP"), QStringLiteral("tok-123"), &context,
                         [&done](bool) { done = true; });
        waitFrames(static_cast<int>(server.lastFrames().size()) + 1);
        if (QTest::currentTestFailed()) return;
        server.answerLast({{"ok", true}, {"user", user}});
        QTRY_VERIFY(done);
        QVERIFY(net.isAuthenticated());
    }
};

}  // namespace kaleidra::test
