// The audio services over the scripted platform: device lists and hot-plug, the
// voice room's followed choice, the microphone test's lifecycle, the sounds.
#include "LogCapture.h"
#include "core/common/ManualScheduler.h"
#include "core/voice/AudioService.h"
#include "core/voice/MicTestSession.h"
#include "core/voice/MicrophoneMonitor.h"
#include "core/voice/NotificationSoundService.h"
#include "core/voice/VoiceDeviceSelection.h"
#include "platform/audio/fake/FakeAudioSystem.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

namespace {

MediaDevice in(const QString& id, const QString& label) { return {id, label, "audioinput", false}; }
MediaDevice out(const QString& id, const QString& label) { return {id, label, "audiooutput", false}; }

// 3200 zero bytes with the first sample set to peak, so per the level rules block(16384) reads as
// 1.0 and block(0) as 0.
QByteArray block(qint16 peak) {
    QByteArray b(3200, '\0');
    b[0] = char(quint16(peak) & 0xff);
    b[1] = char(quint16(peak) >> 8);
    return b;
}

}  // namespace

class TestAudioServices : public QObject {
    Q_OBJECT
private slots:
    // The listener runs asynchronously, so QTRY_COMPARE spins the event loop until the count
    // arrives.
    void listsFollowEnumerationAndHotplug() {
        test::LogCapture log;
        FakeAudioSystem system;
        system.enumeration.devices = {in("m1", ""), out("s1", "Speakers"), out("s2", "HDMI")};
        AudioService service(&system);
        int heard = 0;
        auto sub = service.listen(this, [&] { ++heard; });
        service.initialize();
        service.initialize();  // once per window
        QTRY_COMPARE(heard, 1);
        // The second initialize must not start another enumeration.
        QCOMPARE(system.enumerations, 1);
        // The empty label falls back to the kind word plus the id, with the default of 2 channels.
        QCOMPARE(service.getInputDevices(), (QList<AudioDevice>{{"m1", "Microphone m1", 2}}));
        QCOMPARE(service.getOutputDevices().size(), 2);
        QVERIFY(log.has("[AudioService] Found 1 input devices, 2 output devices"));

        // plug replaces the whole device list and triggers one more notification and a new count
        // log.
        system.plug({in("m1", "Mic"), in("usb", "USB Mic"), out("s1", "Speakers")});
        QTRY_COMPARE(heard, 2);
        QCOMPARE(service.getInputDevices().size(), 2);
        QVERIFY(log.has("[AudioService] Found 2 input devices, 1 output devices"));
    }

    // Both failure kinds include the message in their own log line.
    void enumerationFailuresEmptyTheLists_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("stack missing") << int(DeviceEnumeration::Status::Unavailable)
                                       << "[AudioService] Plugin not available: boom";
        QTest::newRow("no server") << int(DeviceEnumeration::Status::Failed)
                                   << "[AudioService] Error enumerating devices: boom";
    }
    void enumerationFailuresEmptyTheLists() {
        QFETCH(int, status);
        QFETCH(QString, line);
        test::LogCapture log;
        FakeAudioSystem system;
        system.enumeration.devices = {in("m1", "Mic")};
        AudioService service(&system);
        service.initialize();
        QTRY_COMPARE(service.getInputDevices().size(), 1);
        // Fields in order: status, devices, message.
        system.enumeration = {DeviceEnumeration::Status(status), {}, "boom"};
        service.refreshDevices();
        QTRY_VERIFY(log.has(line));
        QVERIFY(service.getInputDevices().isEmpty());
        // A failed refresh empties the lists but keeps the service initialized.
        QVERIFY(service.isInitialized());
    }

    // A chosen device that vanishes falls back to the default and is taken again
    // when it returns.
    void followedChoiceSurvivesUnplug() {
        FakeAudioSystem system;
        system.enumeration.devices = {in("usb", "USB Mic"), out("s1", "Speakers")};
        VoiceDeviceSelection selection(system);
        int changes = 0;
        auto sub = selection.listen(this, [&] { ++changes; });
        // Arguments are the input and output choices as id and name; the output is left unset.
        selection.follow({QString("usb"), QString("USB Mic")}, {std::nullopt, std::nullopt});
        QTRY_COMPARE(selection.inputId(), std::optional<QString>("usb"));
        system.plug({out("s1", "Speakers")});
        QTRY_COMPARE(selection.inputId(), std::nullopt);
        system.plug({in("usb", "USB Mic"), out("s1", "Speakers")});
        QTRY_COMPARE(selection.inputId(), std::optional<QString>("usb"));
        // One change for the first resolution, one for the removal and one for the return.
        QCOMPARE(changes, 3);
    }

    void defaultOutputAndDiagnostics() {
        test::LogCapture log;
        FakeAudioSystem system;
        system.enumeration.devices = {in("m", "Mic"), out("hdmi", "HDMI"), out("d", "Default Output")};
        system.numbered = {{"Mic"}, {"HDMI", "Default Output"}, {}};
        VoiceDeviceSelection selection(system);
        std::optional<QString> chosen;
        // "d" is chosen over the earlier "hdmi" by its label and is also stored as the selection's
        // output.
        selection.selectDefaultOutputDevice(this, [&](std::optional<QString> id) { chosen = id; });
        QTRY_COMPARE(chosen, std::optional<QString>("d"));
        QCOMPARE(selection.outputId(), chosen);
        QVERIFY(log.has("[LiveKitVoice] Selected default output: Default Output"));

        bool done = false;
        // The callback runs after the whole report is logged, so the log checks below can follow
        // it.
        selection.runDeviceDiagnostics({QString("m"), QString("d"), false, "disconnected"}, this, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(log.has("[Diag] Total devices found: 3"));
        QVERIFY(log.has("[Diag] WinMM Output Devices: [HDMI, Default Output]"));

        // Later calls see a failed enumeration: diagnostics still finish and log the error, and
        // migration reports no device.
        system.enumeration = {DeviceEnumeration::Status::Failed, {}, "no server"};
        done = false;
        selection.runDeviceDiagnostics({}, this, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(log.has("[Diag] CRITICAL ERROR during diagnostics: no server"));
        // Starts non-empty so the empty result proves the callback actually ran.
        std::optional<QString> migrated = QString("unset");
        selection.migrateDeviceId("audioinput", QString("m"), std::nullopt, this, [&](auto id) { migrated = id; });
        QTRY_COMPARE(migrated, std::nullopt);
        QVERIFY(log.has("[LiveKitVoice] Error migrating device ID: no server"));
    }

    void micTestLevelsAndLifecycle() {
        FakeAudioSystem system;
        ManualScheduler scheduler;
        MicrophoneMonitor monitor(system, scheduler);
        QList<double> levels;
        // Arguments are input number, output number and level callback.
        QVERIFY(monitor.start(1, kWaveMapper, [&](double l) { levels << l; }));
        QCOMPARE(system.loopback->output, kWaveMapper);
        QList<double> second;
        // A start while running returns true but neither reopens the device nor ever calls the new
        // callback.
        QVERIFY(monitor.start(0, 0, [&](double l) { second << l; }));  // keeps the first test
        QCOMPARE(system.loopback->opens, 1);

        // Polling runs every 20 ms; a poll with no recorded data reports no level.
        scheduler.advance(20ms);
        QVERIFY(levels.isEmpty());  // nothing recorded yet: nothing reported
        system.loopback->pending = {block(16384)};
        scheduler.advance(20ms);
        system.loopback->pending = {block(0)};
        scheduler.advance(20ms);
        QCOMPARE(levels.size(), 2);
        QCOMPARE(levels[0], 0.7);
        QVERIFY(qFuzzyCompare(levels[1], 0.21));
        // The poll's strongest chunk, level 1.0, feeds a single smoothing step: 0.3*0.21 + 0.7 =
        // 0.763.
        system.loopback->pending = {block(0), block(16384), QByteArray(1, 'x')};  // the poll's peak counts
        scheduler.advance(20ms);
        QVERIFY(qFuzzyCompare(levels[2], 0.3 * 0.21 + 0.7));

        // Stopping reports a final 0, closes the device once and cancels the poll timer.
        monitor.stop();
        QCOMPARE(levels.last(), 0.0);
        QCOMPARE(system.loopback->closes, 1);
        QCOMPARE(scheduler.pendingCount(), 0);  // no polling while stopped
        const auto reported = levels.size();
        monitor.stop();  // idle: nothing, no level
        QCOMPARE(levels.size(), reported);
        QVERIFY(second.isEmpty());
    }

    void micTestFailures() {
        test::LogCapture log;
        FakeAudioSystem system;
        ManualScheduler scheduler;
        system.openError = "waveOutOpen failed: 2";
        MicrophoneMonitor monitor(system, scheduler);
        // A failed open returns false, logs the error and schedules no polling.
        QVERIFY(!monitor.start(0, 7, [](double) {}));
        QVERIFY(!monitor.isRunning());
        QVERIFY(log.has("waveOutOpen failed: 2"));
        QCOMPARE(scheduler.pendingCount(), 0);

        // Clearing the error lets the next open succeed.
        system.openError.clear();
        QList<double> levels;
        QVERIFY(monitor.start(0, 0, [&](double l) { levels << l; }));
        // A capture failure found during a poll stops the monitor itself, reports a single 0 and
        // closes the device.
        system.loopback->failure = QString("pulsesrc: device unplugged");
        scheduler.advance(20ms);
        QVERIFY(!monitor.isRunning());
        QCOMPARE(levels, QList<double>{0.0});
        QVERIFY(log.has("[MicTest] Audio device lost: pulsesrc: device unplugged"));
        QCOMPARE(system.loopback->closes, 1);
    }

    // The main window's handler: saved names to device numbers, levels as text, a
    // window that stops listening ends the test.
    void micTestSession() {
        // Text levels follow the same smoothing: 1.0 gives "0.7", then silence gives "0.21".
        test::LogCapture log;
        FakeAudioSystem system;
        ManualScheduler scheduler;
        system.numbered = {{"Realtek Mic", "USB Audio Device With Echo Canc"}, {"Speakers"}, {}};
        MicTestSession session(system, scheduler);
        QStringList sent;
        bool accept = true;
        QVERIFY(session.start(QString("USB Audio Device With Echo Cancelling"), std::nullopt, [&](const QString& l) {
            sent << l;
            return accept;
        }));
        // The long saved name matches the shortened second entry, index 1; no output name means
        // kWaveMapper.
        QCOMPARE(system.loopback->input, 1u);
        QCOMPARE(system.loopback->output, kWaveMapper);
        system.loopback->pending = {block(16384)};
        scheduler.advance(20ms);
        system.loopback->pending = {block(0)};
        scheduler.advance(20ms);
        QCOMPARE(sent, (QStringList{"0.7", "0.21"}));
        // A new start stops the running test first (its meter drops to 0).
        QVERIFY(session.start(std::nullopt, QString("Speakers"), [&](const QString& l) {
            sent << l;
            return accept;
        }));
        QCOMPARE(sent.last(), "0");
        QCOMPARE(system.loopback->closes, 1);
        // The saved output "Speakers" is the first numbered output, 0.
        QCOMPARE(system.loopback->output, 0u);
        // A callback returning false makes the next reported level end the test and close the
        // device.
        accept = false;
        system.loopback->pending = {block(16384)};
        scheduler.advance(20ms);
        QVERIFY(!session.isRunning());
        QCOMPARE(system.loopback->closes, 2);
        // stop reports success even when nothing is running, both times.
        QVERIFY(session.stop());
        QVERIFY(session.stop());
        QVERIFY(log.has(R"x([Main] Mapped input name "USB Audio Device With Echo Cancelling" to winmm index 1)x"));
    }

    void soundsExtractedAndPlayed() {
        test::LogCapture log;
        QTemporaryDir temp;
        FakeSoundPlayer player;
        NotificationSoundService sounds(player, NotificationSoundService::defaultAssetDirectory(), temp.path());
        // Playing before initialize finds no extracted file and only logs.
        sounds.playNotification();
        QVERIFY(log.has("[NotificationSound] Notification WAV not loaded"));
        sounds.initialize();
        QVERIFY(log.has("[NotificationSound] WAV files extracted to: " + temp.path()));
        QVERIFY(log.has("[NotificationSound] Service initialized"));
        // Extraction writes real WAV data, checked by its RIFF header.
        QFile wav(temp.filePath("notification.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QVERIFY(wav.read(4) == "RIFF");
        sounds.playNotification();
        sounds.playJoinRequest();
        sounds.playJoinBeep();
        // The fake player records file plays as "file:" plus the path, and beeps in their own
        // form.
        QCOMPARE(player.played, (QStringList{"file:" + temp.filePath("notification.wav"),
                                             "file:" + temp.filePath("solicitar_escena.wav"), "beep:800:100"}));
        QVERIFY(log.has("[NotificationSound] Playing notification.wav"));
        QVERIFY(log.has("[NotificationSound] Playing solicitar_escena.wav"));
        QVERIFY(log.has("[NotificationSound] Playing Windows beep"));

        player.failPlay = QString("no output");
        sounds.playNotification();
        QVERIFY(log.has("[NotificationSound] Failed to play Windows WAV: no output"));
        // A failed start is logged as a failure and adds no second "Playing" line.
        QCOMPARE(log.holding("Playing notification.wav").size(), 1);  // a failed start is not "Playing"
    }

    // A binding failure and an extraction failure are both logged; the service keeps running
    // without files.
    void unwritableTempDirectory() {
        test::LogCapture log;
        FakeSoundPlayer player;
        player.failBind = QString("winmm.dll missing");
        NotificationSoundService sounds(player, NotificationSoundService::defaultAssetDirectory(),
                                        "/proc/kaleidra-no-such-dir");
        sounds.initialize();
        QVERIFY(log.has("[NotificationSound] Failed to init Windows functions: winmm.dll missing"));
        QVERIFY(log.hasPrefix("[NotificationSound] Failed to extract WAV files: "));
        // Both WAV paths stay empty after the failed extraction.
        QVERIFY(!sounds.notificationPath() && !sounds.joinRequestPath());
        sounds.playNotification();
        sounds.playJoinRequest();
        sounds.playJoinBeep();  // the beep needs no file
        QVERIFY(log.has("[NotificationSound] Notification WAV not loaded"));
        QVERIFY(log.has("[NotificationSound] Join request WAV not loaded"));
        QCOMPARE(player.played, QStringList{"beep:800:100"});
    }
};

QTEST_GUILESS_MAIN(TestAudioServices)
#include "tst_audio_services.moc"
