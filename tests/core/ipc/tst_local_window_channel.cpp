/*
 * Tests the local-socket channel between a main-window server and per-window clients. Calls go
 * both ways with caller ids, window operations bypass the method handlers, and calls fail when a
 * window is silent, gone or never connects. The server refuses bad connections, and a real child
 * process that is killed is noticed. Most tests use Rig, which listens in a temporary directory,
 * drives timers through a ManualScheduler and only records launches, so the test connects a
 * LocalWindowClient to the recorded socket name itself. Timeouts come from advancing that clock by
 * hand, while socket traffic is awaited with qWaitFor on the event loop.
 */
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/ipc/LocalWindowClient.h"
#include "core/ipc/LocalWindowServer.h"
#include "core/ipc/WindowController.h"
#include "core/ipc/WindowLink.h"
#include "core/ipc/WindowProcessLauncher.h"
#include "core/ipc/WindowSurface.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace kaleidra;

namespace {

// Records the launch; the test connects the window itself.
struct RecordingLauncher final : WindowProcessLauncher {
    // Hold the latest launch's arguments, environment variable name and socket name; connectWindow
    // and the tests connect clients to `socket`.
    QStringList arguments;
    QString variable, socket;
    // Each launch overwrites the previous record and reports success, so createWindow always sees
    // the window as started.
    bool launch(const QStringList& a, const QString& v, const QString& s) override {
        arguments = a, variable = v, socket = s;
        return true;
    }
};

// Starts window_child for real (not detached, so the test can kill it).
struct ChildLauncher final : WindowProcessLauncher {
    std::vector<std::unique_ptr<QProcess>> processes;
    // The socket name reaches the child through the environment variable named `v`, and the
    // child's output goes to the test's own output. True is returned without waiting for the
    // start, so a child that fails to start only shows as a window that never connects.
    bool launch(const QStringList& a, const QString& v, const QString& s) override {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(v, s);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(WINDOW_CHILD_PATH), a);
        // Kept so the test can read each child's process id and kill it by launch order.
        processes.push_back(std::move(process));
        return true;
    }
    // Kills each child and waits for it, so no child outlives the test.
    ~ChildLauncher() {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished();
        }
    }
};

// Records each window operation as one line in call order, so a test compares the whole sequence
// at once.
struct RecordingSurface final : WindowSurface {
    QStringList done;
    void show() override { done << QStringLiteral("show"); }
    // QRect(720, 190, 480, 700) becomes "frame 720,190 480x700".
    void setFrame(const QRect& r) override { done << QStringLiteral("frame %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }
    void setTitle(const QString& t) override { done << QStringLiteral("title ") + t; }
};

// Counts how often a call's result callback ran and keeps the last outcome, so a test can check
// that each call ends exactly once.
struct Outcome {
    int calls = 0;
    WindowCallOutcome last;
    // The callback captures `this`, so the Outcome must outlive every call it was handed to.
    WindowChannel::ResultCallback callback() {
        return [this](WindowCallOutcome o) {
            ++calls;
            last = std::move(o);
        };
    }
};

// Builds one wire message as a 4-byte big-endian body length followed by the body; "hello there"
// is 11 bytes, so its header is 00 00 00 0B.
QByteArray frame(const QByteArray& body) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

// Members are built in declaration order, so the server gets an existing clock and launcher. In
// reverse order of destruction, the server goes before them and the temporary directory goes last.
struct Rig {
    QTemporaryDir dir;
    ManualScheduler clock;
    RecordingLauncher launcher;
    LocalWindowServer server{clock, launcher};
    test::LogCapture log{QStringLiteral("[WindowChannel]")};
    QObject context;

    // Listens on a socket named "w" inside the temporary directory.
    Rig() { QVERIFY(server.listen(dir.filePath(QStringLiteral("w")))); }

    // Starts window `id` and connects a client for it.
    std::unique_ptr<LocalWindowClient> connectWindow(WindowSurface* surface = nullptr) {
        // A null id means the launch failed; the caller then gets no client.
        const auto id = server.createWindow(QStringLiteral("{}"));
        if (!id) return nullptr;
        auto client = std::make_unique<LocalWindowClient>(clock, *id, surface);
        client->connectTo(launcher.socket);
        // Waits up to 5000 ms for the client to report it is connected, else returns null.
        const bool up = QTest::qWaitFor([&] { return client->isConnected(); }, 5000);
        return up ? std::move(client) : nullptr;
    }
};

}  // namespace

class LocalWindowChannelTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the socket file, calls both ways with their caller ids, queuing before connection,
    // window operations and a refused call between secondary windows.
    void callsGoBothWaysWithCallerIds() {
        Rig rig;
        QVERIFY(QFileInfo(rig.server.serverName()).exists());
        // The socket file must give group and others neither read nor write access.
        QCOMPARE(QFile::permissions(rig.server.serverName()) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
        QStringList mainSaw;
        rig.server.setMethodHandler([&](const QString& m, const QString& a, WindowId caller, WindowChannel::Reply reply) {
            mainSaw << QStringLiteral("%1(%2) from %3").arg(m, a).arg(caller);
            // Only stop_mic_test gets a result ("true"); every other method is answered with no
            // result.
            reply(m == QLatin1String("stop_mic_test") ? std::optional<QString>(QStringLiteral("true")) : std::nullopt);
        });
        // A call made before the window has connected waits for it.
        Outcome early;
        RecordingSurface surface;
        const auto id = rig.server.createWindow(QStringLiteral(R"({"type":"settings"})"));
        // The first window gets id 1, and its launch arguments are "multi_window", the id and the
        // creation argument, as window_child checks.
        QCOMPARE(id, std::optional<WindowId>(1));
        QCOMPARE(rig.launcher.arguments, (QStringList{"multi_window", "1", R"({"type":"settings"})"}));
        QCOMPARE(rig.launcher.variable, LocalWindowServer::socketVariable());
        // The window is listed as soon as it is created, before any client has connected.
        QCOMPARE(rig.server.getAllSubWindowIds(), QList<WindowId>{1});
        // Window 1 has no client yet, so this call must wait until the connection below.
        rig.server.invokeMethod(1, QStringLiteral("volume_update"), QStringLiteral("0.5"), &rig.context, early.callback());

        LocalWindowClient client(rig.clock, 1, &surface);
        QStringList windowSaw;
        client.setMethodHandler([&](const QString& m, const QString& a, WindowId caller, WindowChannel::Reply reply) {
            windowSaw << QStringLiteral("%1(%2) from %3").arg(m, a).arg(caller);
            reply(std::nullopt);
        });
        client.connectTo(rig.launcher.socket);
        QVERIFY(QTest::qWaitFor([&] { return early.calls == 1; }, 5000));
        QVERIFY(!early.last.failed());
        // Calls made by the server arrive at the window with caller 0.
        QCOMPARE(windowSaw, QStringList{"volume_update(0.5) from 0"});

        Outcome theme, stop;
        client.invokeMethod(kMainWindowId, QStringLiteral("theme_changed"), QStringLiteral("torch"), &rig.context, theme.callback());
        client.invokeMethod(kMainWindowId, QStringLiteral("stop_mic_test"), QString(), &rig.context, stop.callback());
        // Only the second call is awaited; the first is then expected to be done, so results must
        // come back in sending order.
        QVERIFY(QTest::qWaitFor([&] { return stop.calls == 1; }, 5000));
        QCOMPARE(theme.calls, 1);
        QCOMPARE(theme.last.result, std::nullopt);
        QCOMPARE(stop.last.result, std::optional<QString>(QStringLiteral("true")));
        QCOMPARE(mainSaw, (QStringList{"theme_changed(torch) from 1", "stop_mic_test() from 1"}));

        // The window operations are the facility's own: the window's handler never sees them.
        WindowController controller(rig.server, 1);
        Outcome shown;
        // setFrame and setTitle take no callback; once show's callback has run, all three must
        // have reached the surface in call order.
        controller.setFrame(QRect(720, 190, 480, 700), &rig.context);
        controller.setTitle(QStringLiteral("Configuración - Overlay"), &rig.context);
        controller.show(&rig.context, shown.callback());
        QVERIFY(QTest::qWaitFor([&] { return shown.calls == 1; }, 5000));
        QCOMPARE(surface.done, (QStringList{"frame 720,190 480x700", "title Configuración - Overlay", "show"}));
        // Still the single volume_update from before: the window operations never reached the
        // window's method handler.
        QCOMPARE(windowSaw.size(), 1);

        // Only the main window can be called from a secondary window.
        Outcome sideways;
        // Window 1 addressing any window but the main one ends with kErrorUnknownWindow.
        client.invokeMethod(2, QStringLiteral("x"), QString(), &rig.context, sideways.callback());
        QVERIFY(QTest::qWaitFor([&] { return sideways.calls == 1; }, 5000));
        QCOMPARE(sideways.last.error, std::optional<QString>(ipc::kErrorUnknownWindow));
    }

    // Every call ends once: a silent window times out, a window that goes fails its
    // open calls, a window that never came is unknown.
    void callsToSilentOrGoneWindowsFail() {
        Rig rig;
        auto client = rig.connectWindow();
        QVERIFY(client);
        // This handler never replies, so only the timeout can end a call to this window.
        client->setMethodHandler([](const QString&, const QString&, WindowId, WindowChannel::Reply) {});

        Outcome silent;
        rig.server.invokeMethod(1, QStringLiteral("volume_update"), QStringLiteral("0.1"), &rig.context, silent.callback());
        // One millisecond short of kCallTimeout nothing has ended; the last millisecond ends the
        // call once with kErrorTimeout.
        rig.clock.advance(ipc::kCallTimeout - std::chrono::milliseconds(1));
        QCOMPARE(silent.calls, 0);
        rig.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(silent.calls, 1);
        QCOMPARE(silent.last.error, std::optional<QString>(ipc::kErrorTimeout));

        Outcome pending, unknown;
        rig.server.invokeMethod(1, QStringLiteral("volume_update"), QStringLiteral("0.2"), &rig.context, pending.callback());
        // Window 9 was never created.
        rig.server.invokeMethod(9, QStringLiteral("volume_update"), QStringLiteral("0.2"), &rig.context, unknown.callback());
        // Destroying the client closes its socket; the server must fail the open call with
        // kErrorWindowGone and drop the window.
        client.reset();
        QVERIFY(QTest::qWaitFor([&] { return pending.calls == 1 && unknown.calls == 1; }, 5000));
        QCOMPARE(pending.last.error, std::optional<QString>(ipc::kErrorWindowGone));
        QCOMPARE(unknown.last.error, std::optional<QString>(ipc::kErrorUnknownWindow));
        QVERIFY(QTest::qWaitFor([&] { return rig.server.getAllSubWindowIds().isEmpty(); }, 5000));
        QVERIFY(rig.log.has(QStringLiteral("[WindowChannel] Window 1 disconnected")));
        // Advancing past another full timeout must not end any call a second time; the total stays
        // at 3.
        rig.clock.advance(ipc::kCallTimeout * 2);
        QCOMPARE(silent.calls + pending.calls + unknown.calls, 3);
    }

    void aWindowThatNeverConnectsIsForgotten() {
        Rig rig;
        // Window 1 is started but no client ever connects.
        QVERIFY(rig.server.createWindow(QString()));
        Outcome queued;
        rig.server.invokeMethod(1, ipc::kShowMethod, QString(), &rig.context, queued.callback());
        // At kStartTimeout the queued show call fails with kErrorWindowGone and the window leaves
        // the list.
        rig.clock.advance(LocalWindowServer::kStartTimeout);
        QVERIFY(QTest::qWaitFor([&] { return queued.calls == 1; }, 5000));
        QCOMPARE(queued.last.error, std::optional<QString>(ipc::kErrorWindowGone));
        QVERIFY(rig.server.getAllSubWindowIds().isEmpty());
    }

    // Each row writes raw bytes from an unknown socket. `logged` is the refusal text expected
    // exactly once. `greeted` marks rows whose hello named window 2, which may earn the stranger
    // some bytes back before the refusal.
    void strangersAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("greeted");  // its window id was one we started
        // Only the 4 header bytes, no body; the row expects the "oversized message" refusal.
        QTest::newRow("oversized") << QByteArray("\x7f\xff\xff\xff", 4) << "oversized message" << false;
        QTest::newRow("not JSON") << frame("hello there") << "malformed message (not a JSON object)" << false;
        QTest::newRow("call before hello")
            << frame(R"({"type":"call","callId":1,"caller":1,"method":"update_keybind","argument":""})")
            << "first message is not a hello" << false;
        QTest::newRow("unknown window") << frame(R"({"type":"hello","windowId":99})") << "unknown window 99" << false;
        // Window 1 is already held by the genuine client.
        QTest::newRow("second client") << frame(R"({"type":"hello","windowId":1})") << "a second connection claiming window 1" << false;
        // Window 2's hello is accepted, then a call with caller 1 is refused.
        QTest::newRow("caller not its own")
            << frame(R"({"type":"hello","windowId":2})" ) +
                   frame(R"({"type":"call","callId":1,"caller":1,"method":"update_keybind","argument":""})")
            << "call claims another caller id" << true;
        // The result field is a number instead of text.
        QTest::newRow("bad result") << frame(R"({"type":"hello","windowId":2})") + frame(R"({"type":"result","callId":1,"result":5})")
            << "malformed message (bad result)" << true;
    }
    void strangersAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        QFETCH(bool, greeted);
        Rig rig;
        int handled = 0;
        rig.server.setMethodHandler([&](const QString&, const QString&, WindowId, WindowChannel::Reply reply) {
            ++handled;
            reply(std::nullopt);
        });
        auto genuine = rig.connectWindow();
        QVERIFY(genuine);
        // Window 2 exists but is unclaimed, so the greeted rows get past their hello.
        QVERIFY(rig.server.createWindow(QString()));  // window 2, started but not yet connected

        QLocalSocket stranger;
        stranger.connectToServer(rig.launcher.socket);
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(bytes);
        // Every row ends with the server closing the stranger's connection.
        QVERIFY(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
        QVERIFY2(rig.log.lines.filter(logged).size() == 1, qPrintable(rig.log.lines.join('\n')));
        // No stranger's call may reach the main window's handler.
        QCOMPARE(handled, 0);
        if (!greeted) QVERIFY(stranger.readAll().isEmpty());  // not even the main window's hello

        // The genuine window is unaffected.
        Outcome ok;
        // The genuine window's calls still go through after the stranger was refused.
        genuine->invokeMethod(kMainWindowId, QStringLiteral("x"), QString(), &rig.context, ok.callback());
        QVERIFY(QTest::qWaitFor([&] { return ok.calls == 1; }, 5000));
        QVERIFY(!ok.last.failed());
    }

    // A killed window process: the main window keeps going, the window leaves the
    // list, its open calls fail and the next window starts afresh.
    void aKilledWindowProcessIsNoticed() {
        // Uses ChildLauncher, so a real window_child process connects; the waits allow 10000 ms.
        QTemporaryDir dir;
        ManualScheduler clock;
        ChildLauncher launcher;
        LocalWindowServer server(clock, launcher);
        QVERIFY(server.listen(dir.filePath(QStringLiteral("w"))));
        QObject context;

        QCOMPARE(server.createWindow(QStringLiteral("{}")), std::optional<WindowId>(1));
        Outcome who;
        // Queued until the child connects; the child answers with its process id, which shows the
        // reply came from that process.
        server.invokeMethod(1, QStringLiteral("whoami"), QString(), &context, who.callback());
        QVERIFY(QTest::qWaitFor([&] { return who.calls == 1; }, 10000));
        QCOMPARE(who.last.result, std::optional<QString>(QString::number(launcher.processes[0]->processId())));

        Outcome hanging;
        // The child never answers "hang". The kill alone must fail the call with kErrorWindowGone,
        // since the clock is never advanced.
        server.invokeMethod(1, QStringLiteral("hang"), QString(), &context, hanging.callback());
        launcher.processes[0]->kill();
        QVERIFY(QTest::qWaitFor([&] { return hanging.calls == 1; }, 10000));
        QCOMPARE(hanging.last.error, std::optional<QString>(ipc::kErrorWindowGone));
        QVERIFY(server.getAllSubWindowIds().isEmpty());

        // The next window gets id 2 rather than reusing 1, and it is a second child process.
        QCOMPARE(server.createWindow(QStringLiteral("{}")), std::optional<WindowId>(2));
        Outcome again;
        server.invokeMethod(2, QStringLiteral("whoami"), QString(), &context, again.callback());
        QVERIFY(QTest::qWaitFor([&] { return again.calls == 1; }, 10000));
        QCOMPARE(again.last.result, std::optional<QString>(QString::number(launcher.processes[1]->processId())));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(LocalWindowChannelTest)
#include "tst_local_window_channel.moc"
