// The GStreamer audio stack against a private PulseAudio server (see
// tests/support/private-pulseaudio): devices, hot-plug, the microphone test with a
// real tone, and notification sounds reaching the null sink.
#include "LogCapture.h"
#include "PulseProbe.h"
#include "core/common/QtScheduler.h"
#include "core/voice/AudioService.h"
#include "core/voice/MicrophoneMonitor.h"
#include "core/voice/NotificationSoundService.h"
#include "core/voice/VoiceDeviceSelection.h"
#include "platform/audio/linux/GstAudioSystem.h"
#include "platform/audio/linux/GstSoundPlayer.h"

#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

namespace {

// Runs pactl with the given arguments and waits up to 10 s, returning its trimmed standard output.
// For load-module that output is the new module's index, which the tests later pass to
// unload-module. A failed or timed-out call gives an empty string, which is why callers check
// isEmpty().
QString pactl(const QStringList& arguments) {
    QProcess p;
    p.start("pactl", arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// QStringList::indexOf returns -1 for a missing name, and the cast turns that into 0xFFFFFFFF, so
// callers compare against std::uint32_t(-1). For example, {"Out", "Kaleidra_Virtual_Mic"} with
// "Kaleidra_Virtual_Mic" gives 1.
std::uint32_t numberOf(const QStringList& names, const QString& name) {
    return static_cast<std::uint32_t>(names.indexOf(name));
}

}  // namespace

class TestGstAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Every test expects the private PulseAudio server with its kaleidra_* devices, so the run
        // stops here if PULSE_SERVER is not set. gst_init must come before any pipeline is built.
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "needs the private PulseAudio fixture");
        gst_init(nullptr, nullptr);
    }

    void diagnosticsListTheVirtualDevices() {
        test::LogCapture log;
        GstAudioSystem system;
        AudioService service(&system);
        service.initialize();
        // The device lists fill in after initialize() returns, so the first check polls with
        // QTRY_VERIFY. Once the input has appeared, the output list is checked directly.
        QTRY_VERIFY(service.getInputDevices().contains(AudioDevice{"kaleidra_mic", "Kaleidra_Virtual_Mic", 2}));
        QVERIFY(service.getOutputDevices().contains(AudioDevice{"kaleidra_null", "Kaleidra_Null_Output", 2}));
        // A sink's monitor is not a microphone.
        for (const AudioDevice& d : service.getInputDevices()) QVERIFY2(!d.id.endsWith(".monitor"), qPrintable(d.id));

        VoiceDeviceSelection selection(system);
        bool done = false;
        // The diagnostics report through the callback rather than on return, so the log checks
        // wait until done is set.
        selection.runDeviceDiagnostics({QString("kaleidra_mic"), std::nullopt, false, "connected"}, this,
                                       [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(log.has("[Diag]   Input: Kaleidra_Virtual_Mic | ID: kaleidra_mic"));
        QVERIFY(log.has("[Diag]   Output: Kaleidra_Null_Output | ID: kaleidra_null"));
        QVERIFY(log.has("[Diag] Device: Kaleidra_Virtual_Mic | ID: kaleidra_mic | Kind: audioinput"));
        QVERIFY(log.has("[Diag]   Input device exists: true"));
        // Only the prefix is matched because the logged list goes on after the first device name.
        QVERIFY(log.hasPrefix("[Diag] WinMM Input Devices: [Kaleidra_Virtual_Mic"));

        std::optional<QString> chosen;
        // chosen is assigned the callback's own optional, so has_value() holds only when an output
        // id is actually delivered, not merely when the callback runs.
        selection.selectDefaultOutputDevice(this, [&](std::optional<QString> id) { chosen = id; });
        QTRY_VERIFY(chosen.has_value());
    }

    void hotplugSeenByTheLists() {
        GstAudioSystem system;
        AudioService service(&system);
        service.initialize();
        QTRY_VERIFY(!service.getOutputDevices().isEmpty());
        const AudioDevice plugged{"kaleidra_hotplug", "Kaleidra_Hotplug", 2};
        // The service is not initialized again after the sink is loaded: its list must pick up the
        // new sink and later drop it on its own.
        const QString module = pactl({"load-module", "module-null-sink", "sink_name=kaleidra_hotplug",
                                      "sink_properties=device.description=Kaleidra_Hotplug"});
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY(service.getOutputDevices().contains(plugged));
        pactl({"unload-module", module});
        QTRY_VERIFY(!service.getOutputDevices().contains(plugged));
    }

    // The voice room's chosen input falls back to the default while it is gone.
    void chosenDeviceFallsBackAndReturns() {
        GstAudioSystem system;
        VoiceDeviceSelection selection(system);
        // The selection's output id follows whether the wanted device is present: set while the
        // sink exists, nullopt while it is unloaded, and set again once it returns.
        QString module = pactl({"load-module", "module-null-sink", "sink_name=kaleidra_usb",
                                "sink_properties=device.description=Kaleidra_USB"});
        selection.follow({std::nullopt, std::nullopt}, {QString("kaleidra_usb"), QString("Kaleidra_USB")});
        QTRY_COMPARE(selection.outputId(), std::optional<QString>("kaleidra_usb"));
        pactl({"unload-module", module});
        QTRY_COMPARE(selection.outputId(), std::nullopt);
        // Reloading the sink yields a new module index, so module is reassigned, and that second
        // module is the one unloaded at the end.
        module = pactl({"load-module", "module-null-sink", "sink_name=kaleidra_usb",
                        "sink_properties=device.description=Kaleidra_USB"});
        QTRY_COMPARE(selection.outputId(), std::optional<QString>("kaleidra_usb"));
        pactl({"unload-module", module});
    }

    void micTestSilenceThenTone() {
        GstAudioSystem system;
        QtScheduler scheduler;
        MicrophoneMonitor monitor(system, scheduler);
        const auto numbered = system.numberedDevices();
        const std::uint32_t input = numberOf(numbered.inputs, "Kaleidra_Virtual_Mic");
        QVERIFY(input != std::uint32_t(-1));
        QList<double> levels;
        {
            // This block scope destroys the silence feed before the tone feed starts on the same
            // sink. While it runs, at least five reports must all be exactly 0.0.
            test::ToneFeed silence("kaleidra_tone_feed", true);
            QVERIFY(monitor.start(input, numberOf(numbered.outputs, "Kaleidra_Null_Output"),
                                  [&](double l) { levels << l; }));
            QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= 5, 5000);
            for (double l : levels) QCOMPARE(l, 0.0);
        }
        levels.clear();
        test::ToneFeed tone("kaleidra_tone_feed", false, 0.5);
        // A 0.5-volume tone must drive the meter above 0.9. The first non-zero reading being lower
        // than the last shows the level climbing in steps rather than jumping.
        QTRY_VERIFY_WITH_TIMEOUT(!levels.isEmpty() && levels.last() > 0.9, 5000);
        // Rising: the smoothing takes the meter up step by step.
        const auto firstLoud = std::find_if(levels.begin(), levels.end(), [](double l) { return l > 0; });
        QVERIFY(firstLoud != levels.end());
        QVERIFY(*firstLoud < levels.last());
        monitor.stop();
        // stop() leaves a final report of 0.0, so the meter does not stay at its last level.
        QCOMPARE(levels.last(), 0.0);
        QVERIFY(!monitor.isRunning());
    }

    void micTestDeviceUnplugged() {
        test::LogCapture log;
        const QString module =
            pactl({"load-module", "module-null-sink", "sink_name=kaleidra_gone",
                   "sink_properties=device.description=Kaleidra_Gone"});
        // A remap source over the null sink's monitor gives an input device that can be removed on
        // demand. It is unloaded before the sink it depends on.
        const QString source = pactl({"load-module", "module-remap-source", "master=kaleidra_gone.monitor",
                                      "source_name=kaleidra_gone_mic",
                                      "source_properties=device.description=Kaleidra_Gone_Mic"});
        GstAudioSystem system;
        QtScheduler scheduler;
        MicrophoneMonitor monitor(system, scheduler);
        const std::uint32_t input = numberOf(system.numberedDevices().inputs, "Kaleidra_Gone_Mic");
        QList<double> levels;
        QVERIFY(monitor.start(input, kWaveMapper, [&](double l) { levels << l; }));
        QTRY_VERIFY(!levels.isEmpty());
        pactl({"unload-module", source});
        pactl({"unload-module", module});
        // PulseAudio moves the capture to another source: the test ends rather than
        // loop a microphone the player did not choose.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRunning(), 5000);
        QVERIFY(log.has("[MicTest] Audio device lost: the input device kaleidra_gone_mic went away"));
        QCOMPARE(levels.last(), 0.0);
        // A number that names no device fails at once, and nothing is left running.
        QVERIFY(!monitor.start(999, kWaveMapper, [](double) {}));
        QVERIFY(log.hasPrefix("Mic test capture open failed: no input device 999"));
    }

    void notificationReachesTheNullSink() {
        test::LogCapture log;
        QTemporaryDir temp;
        GstSoundPlayer player;
        NotificationSoundService sounds(player, NotificationSoundService::defaultAssetDirectory(), temp.path());
        sounds.initialize();
        test::PulseProbe probe("kaleidra_null.monitor");
        // Waiting for a few blocks makes sure the probe is already listening, so the peak measured
        // after reset comes only from the sound.
        QTRY_VERIFY(probe.blocks() > 2);
        probe.reset();
        sounds.playNotification();
        // The call only started the sound: nothing has been heard when it returns.
        QCOMPARE(probe.peak(), 0);
        // 3000 out of a possible 32768 is treated as clearly audible on the null sink.
        QTRY_VERIFY_WITH_TIMEOUT(probe.peak() > 3000, 5000);
        QVERIFY(log.has("[NotificationSound] Playing notification.wav"));

        probe.reset();
        sounds.playJoinBeep();
        QCOMPARE(probe.peak(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(probe.peak() > 3000, 5000);
        // The join request sound is checked only through its log line, not through the probe.
        sounds.playJoinRequest();
        QVERIFY(log.has("[NotificationSound] Playing solicitar_escena.wav"));
    }

    void corruptSoundAsset() {
        test::LogCapture log;
        QTemporaryDir assets, temp;
        for (const char* name : {"notification.wav", "solicitar_escena.wav"}) {
            QFile f(assets.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The length 24 is passed explicitly because the literal contains NUL bytes, which
            // would cut a string-based write short. The result has a RIFF/WAVE header followed by
            // junk instead of valid chunks.
            f.write("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk", 24);
        }
        GstSoundPlayer player;
        NotificationSoundService sounds(player, assets.path(), temp.path());
        sounds.initialize();
        sounds.playNotification();
        QTRY_VERIFY_WITH_TIMEOUT(log.hasPrefix("[NotificationSound] Failed to play Windows WAV: "), 5000);
        // Exactly one failure must be logged for a single play request.
        QCOMPARE(log.holding("Failed to play").size(), 1);
    }

    void noAudioServer() {
        test::LogCapture log;
        const QByteArray saved = qgetenv("PULSE_SERVER");
        // The bad server address is set before the objects inside the scope are created, so they
        // see it. The saved value is restored only after the scope has destroyed them.
        qputenv("PULSE_SERVER", "unix:/nonexistent/kaleidra/native");
        {
            GstAudioSystem system;
            AudioService service(&system);
            service.initialize();
            QTRY_VERIFY(log.hasPrefix("[AudioService] Error enumerating devices: "));
            QVERIFY(service.getInputDevices().isEmpty());
            QtScheduler scheduler;
            MicrophoneMonitor monitor(system, scheduler);
            // With no server there is no device 0 to open, so start fails and logs the reason.
            QVERIFY(!monitor.start(0, kWaveMapper, [](double) {}));
            QVERIFY(log.hasPrefix("Mic test capture open failed: "));
            GstSoundPlayer player;
            // player.beep must return a non-empty optional when there is no audio server.
            QVERIFY(player.beep(800, 100).has_value());
        }
        qputenv("PULSE_SERVER", saved);
    }

    // A server that takes the connection and never answers holds libpulse's start for
    // 30 s: the caller's thread goes on meanwhile. Last here: the starting thread is
    // still waiting on the silent server when the process ends, and reads the
    // environment, which therefore stays as it is.
    void aSilentServerHoldsNobody() {
        QTemporaryDir dir;
        QLocalServer silent;
        // The local server accepts the client's connection but never answers it.
        QVERIFY(silent.listen(dir.filePath(QStringLiteral("native"))));
        qputenv("PULSE_SERVER", "unix:" + silent.fullServerName().toUtf8());
        GstAudioSystem system;
        AudioService service(&system);
        service.initialize();
        QTRY_VERIFY(silent.hasPendingConnections());
        // No enumeration has finished while the server stays silent. numberedDevices() still
        // returns an error string straight away instead of blocking.
        QCOMPARE(service.enumerationCount(), 0);
        QVERIFY(!system.numberedDevices().error.isEmpty());  // answered at once, not waited for
        bool turned = false;
        // A zero-delay timer firing shows the event loop still turns while libpulse waits. The
        // count is checked again afterwards to confirm no enumeration has finished meanwhile.
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(service.enumerationCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGstAudio)
#include "tst_gst_audio.moc"
