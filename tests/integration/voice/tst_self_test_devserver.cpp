// The connection self-test against the devserver: every step green, and with the
// voice server unreachable, the failing step named with a plain Spanish reason.
#include "DevServerProcess.h"

#include "core/account/LaLigaBlockService.h"
#include "core/common/QtScheduler.h"
#include "core/http/HttpClient.h"
#include "core/selftest/SelfTestSteps.h"
#include "core/voice/livekit/LiveKitRoom.h"
#include "platform/audio/fake/FakeAudioSystem.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace kaleidra;

// A data-driven test. Each row gives a devserver config, an optional voice fault, the expected
// start of the verdict and the expected start of each of the eight step lines.
class SelfTestDevserverTest : public QObject {
    Q_OBJECT
private slots:
    void run_data();
    void run();
};

void SelfTestDevserverTest::run_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("voiceFault");
    QTest::addColumn<QString>("verdictStart");
    QTest::addColumn<QStringList>("lineStarts");
    // In the green run, the ICE line also names the route taken after the colon.
    QTest::newRow("all green") << QByteArray("{}") << QByteArray() << "Todo funciona"
                               << QStringList{"✔ Servidor de Kaleidra accesible", "✔ Bloqueo de red",
                                              "✔ Conexión en tiempo real", "✔ Permiso de voz",
                                              "✔ Servidor de voz accesible", "✔ Conexión de audio (ICE): directa",
                                              "✔ Micrófono", "✔ Salida de audio"};
    // Nothing listens on port 1: the voice server cannot be reached.
    QTest::newRow("voice sockets refused")
        << QByteArray(R"({"livekit": {"url": "ws://127.0.0.1:1", "apiKey": "devkey", "apiSecret": "secret"}})")
        << QByteArray() << "Falla: Servidor de voz accesible."
        << QStringList{"✔ Servidor de Kaleidra accesible", "✔ Bloqueo de red", "✔ Conexión en tiempo real",
                       "✔ Permiso de voz", "✘ Servidor de voz accesible: 127.0.0.1:1: el servidor rechazó la conexión",
                       "– Conexión de audio (ICE)", "✔ Micrófono", "✔ Salida de audio"};
    // The voice server takes the connection and cuts it unanswered.
    QTest::newRow("voice connections cut")
        << QByteArray("{}") << QByteArray(R"({"refuseConnections": true})") << "Falla: Servidor de voz accesible."
        << QStringList{"✔ Servidor de Kaleidra accesible", "✔ Bloqueo de red", "✔ Conexión en tiempo real",
                       "✔ Permiso de voz", "✘ Servidor de voz accesible: 127.0.0.1:",
                       "– Conexión de audio (ICE)", "✔ Micrófono", "✔ Salida de audio"};
}

void SelfTestDevserverTest::run() {
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, voiceFault);
    QFETCH(QString, verdictStart);
    QFETCH(QStringList, lineStarts);
    testing::DevServerProcess server;
    server.setConfig(config);
    QVERIFY2(server.start(), qPrintable(server.output()));
    // A fault is injected only when the row names one, and the admin endpoint must answer 200.
    if (!voiceFault.isEmpty()) QCOMPARE(server.admin("/admin/voice/faults", voiceFault).status, 200);

    QtScheduler scheduler;
    QNetworkAccessManager nam;
    HttpClient http(&nam, &scheduler);
    const QString base = server.baseUrl().toString();
    LaLigaBlockService block(&http, base, QUrl(base + "/health"));
    voice::MediaOptions media;
    // A silent live source gives the voice room a working capture pipeline without producing
    // sound.
    media.captureLaunch = QStringLiteral("audiotestsrc is-live=true wave=silence");
    media.playbackLaunch = QStringLiteral("fakesink sync=true");
    voice::LiveKitRoomFactory rooms(&scheduler, media);
    FakeAudioSystem audio;
    QByteArray loud;
    // Each chunk holds 480 little-endian samples of 0x4000. Fifty chunks are queued on the fake
    // loopback so the microphone step hears signal.
    for (int i = 0; i < 480; ++i) loud.append(char(0x00)).append(char(0x40));  // 16-bit samples at half scale
    for (int i = 0; i < 50; ++i) audio.loopback->pending.append(loud);
    FakeSoundPlayer sounds;

    SelfTestServices services;
    services.scheduler = &scheduler;
    services.http = &http;
    services.block = &block;
    services.backendUrl = base;
    // The report must not contain these credentials, as checked further down.
    services.credentials = [] {
        return std::optional<SelfTestCredentials>({"kdev-alvaro-5f1c9a2e7b", "sierrazul-principal", "CNP"});
    };
    services.rooms = &rooms;
    services.audio = &audio;
    services.sounds = &sounds;
    std::unique_ptr<ConnectionSelfTest> test(createConnectionSelfTest(services));
    QElapsedTimer took;
    took.start();
    test->start();
    QVERIFY(QTest::qWaitFor([&] { return test->finished(); }, 25000));
    // The wait allows 25 s, but the run must finish within 21 s. A run between the two passes the
    // wait and then fails this check.
    QVERIFY(took.elapsed() < 21000);

    const QStringList lines = test->lineTexts();
    QCOMPARE(lines.size(), lineStarts.size());
    // Only prefixes are compared; on failure every line is printed.
    for (int i = 0; i < lines.size(); ++i) QVERIFY2(lines[i].startsWith(lineStarts[i]), qPrintable(lines.join('\n')));
    QVERIFY2(test->verdict().startsWith(verdictStart), qPrintable(test->verdict()));
    if (!voiceFault.isEmpty()) {
        // For the cut-connection row, line index 4 (the voice-server step) must end with the
        // reason for an unanswered cut.
        QVERIFY2(lines[4].endsWith(": el servidor cerró la conexión sin responder"), qPrintable(lines[4]));
    }
    const QString report = test->report();
    QVERIFY(!report.contains("kdev-alvaro"));
    QVERIFY(!report.contains('?'));
    // Exactly one sound is played over the whole run.
    QCOMPARE(sounds.played.size(), 1);
}

QTEST_MAIN(SelfTestDevserverTest)
#include "tst_self_test_devserver.moc"
