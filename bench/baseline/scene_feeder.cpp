// Signs in to a devserver as one player, joins the scene of another and writes
// N lines there, then waits until the server has echoed every one of them back.
// Usage: bench_scene_feeder WS_URL TOKEN SERVER_ID TEAM OWNER_USERNAME LINES
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name plus the six arguments in the usage line.
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: bench_scene_feeder WS_URL TOKEN SERVER_ID TEAM OWNER_USERNAME LINES\n");
        return 2;
    }
    const int lines = args[6].toInt();
    QWebSocket socket;
    // requestIds are numbered in send order from 1, so "auth" gets "1" and "scene:join" gets "2";
    // the message handler relies on this.
    int request = 0;
    int echoed = 0;
    auto send = [&](const QString& event, const QJsonObject& payload) {
        const QJsonObject frame{{"event", event}, {"requestId", QString::number(++request)}, {"payload", payload}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    };
    // Signs in once the socket is connected, with the token, server id and team.
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        send("auth", {{"token", args[2]}, {"serverId", args[3]}, {"team", args[4]}});
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString event = frame.value("event").toString();
        // Reply to the sign-in: on refusal the program exits with 1, otherwise it joins the
        // owner's scene.
        if (event == "rpc:result" && frame.value("requestId").toString() == "1") {
            if (!frame.value("ok").toBool()) {
                std::fprintf(stderr, "feeder: sign-in refused: %s\n", qPrintable(text));
                QCoreApplication::exit(1);
                return;
            }
            send("scene:join", {{"ownerUsername", args[5]}});
        } else if (event == "rpc:result" && frame.value("requestId").toString() == "2") {
            if (!frame.value("ok").toBool()) {
                std::fprintf(stderr, "feeder: join refused: %s\n", qPrintable(text));
                QCoreApplication::exit(1);
                return;
            }
            // All lines are sent back to back, without waiting for their results.
            for (int i = 0; i < lines; ++i) {
                send("message:send",
                     {{"scope", "scene"},
                      {"text", QStringLiteral("Control de tráfico en la rotonda norte, línea %1, todos atentos").arg(i)}});
            }
        } else if (event == "message:received" && ++echoed == lines) {
            QCoreApplication::quit();
        }
    });
    // A 120-second deadline for the whole run; if it passes first, the exit code is 1.
    QTimer::singleShot(120'000, [] {
        std::fprintf(stderr, "feeder: not every line came back\n");
        QCoreApplication::exit(1);
    });
    socket.open(QUrl(args[1]));
    return QCoreApplication::exec();
}
