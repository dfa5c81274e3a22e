// Soak: the devserver ends the program's socket 100 times while scene lines flow,
// in turn with a closing handshake, a reset and a silence that ends in a cut.
// Every drop must end in a new sign-in, every line sent after it must arrive, in
// both directions, and resident memory must not creep. The devserver runs in this
// process on the program's own manual clock, so the 3 s reconnection delay and the
// silences cost no waiting.
#include "InProcessServer.h"
#include "LogCapture.h"

#include "core/common/Logger.h"
#include "core/net/NetworkController.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace kaleidra;
using namespace kaleidra::testing;
using namespace std::chrono_literals;
using json::Json;

namespace {

constexpr int kDrops = 100;
constexpr auto kWait = 10000;  // ms: guard for real socket traffic on loopback

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

}  // namespace

class SoakReconnectTest : public QObject {
    Q_OBJECT
private slots:
    void everyDropEndsInANewSignInAndNoLineIsLost();
};

void SoakReconnectTest::everyDropEndsInANewSignInAndNoLineIsLost() {
    test::ScratchLogFile logFile;
    test::LogCapture reauthenticated(QStringLiteral("[NetworkController] Re-authentication successful"));

    // No voice rooms: their media stack warms up in the background and would be
    // counted as growth.
    InProcessServer server(Json{{"voice", {{"enabled", false}}}});
    ManualScheduler& clock = server.clock();
    NetworkController net(clock, server.url("").toString());
    QString lastHeard;
    QObject context;
    const Subscription heard = net.onSceneMessage.subscribe(&context, [&](const SceneMessageEvent& e) { lastHeard = e.text; });
    net.connect();
    bool signedIn = false;
    net.authenticate("norte", "CNP", "tok-ana", &context, [&](bool ok) { signedIn = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn, kWait);

    const char* modes[] = {"close", "reset", "silence"};
    qint64 afterFirstDrop = 0;
    for (int round = 0; round < kDrops; ++round) {
        const QByteArray mode = modes[round % 3];
        // Lines flow up to the drop.
        net.sendSceneMessage(QStringLiteral("antes %1").arg(round));
        const auto dropped = server.admin("/admin/drop-sockets", R"({"mode":")" + mode + R"(","silenceMs":5000})");
        QVERIFY(json::readInt(dropped.json(), {"dropped"}) >= 1);  // the program, and a peer still closing
        if (mode == "silence") {
            net.sendSceneMessage(QStringLiteral("al vacío %1").arg(round));  // may be lost: nobody listens
            clock.advance(5000ms);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!net.isConnected(), qPrintable("round " + QString::number(round) + " " + mode), kWait);
        clock.advance(NetworkController::kReconnectDelay);
        QTRY_VERIFY2_WITH_TIMEOUT(reauthenticated.lines.size() == round + 1 && net.isAuthenticated(),
                                  qPrintable("round " + QString::number(round) + " " + mode), kWait);

        // A second player joins the program's new scene; lines go both ways.
        auto peer = server.signIn("bea", "GC");
        QVERIFY(peer);
        const auto joined = peer->call("scene:join", Json{{"ownerUsername", "ana"}});
        QVERIFY(joined && json::readBool(*joined, {"ok"}));
        const QString out = QStringLiteral("después %1").arg(round);
        net.sendSceneMessage(out);
        QVERIFY2(peer->take("message:received", [&](const Json& f) { return json::readString(f, {"text"}) == out; }),
                 qPrintable(out));
        const QString in = QStringLiteral("respuesta %1").arg(round);
        peer->send("message:send", Json{{"scope", "scene"}, {"text", json::toStd(in)}});
        QTRY_COMPARE_WITH_TIMEOUT(lastHeard, in, kWait);
        peer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (round == 0) afterFirstDrop = residentBytes();
    }
    Logger::flush();
    const qint64 atEnd = residentBytes();
    qInfo("resident memory: %lld KiB after the first drop, %lld KiB after %d", afterFirstDrop / 1024, atEnd / 1024,
          kDrops);
    QVERIFY2(atEnd <= afterFirstDrop * 105 / 100, qPrintable(QStringLiteral("%1 -> %2").arg(afterFirstDrop).arg(atEnd)));
}

QTEST_GUILESS_MAIN(SoakReconnectTest)
#include "tst_soak_reconnect.moc"
