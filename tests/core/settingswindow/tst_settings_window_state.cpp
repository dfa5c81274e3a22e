/*
 * Drives SettingsWindowState through a Rig that wires real settings, theme, audio and keybind
 * services to a memory store, a manual scheduler, a fake audio system and a RecordingWindowChannel
 * standing for the main window. Tests first start the state, then run scheduled work with drain or
 * by advancing the scheduler. They then check the channel's recorded calls, the stored preferences
 * and the log lines that log_ captures. Answers from the main window are set ahead of time in
 * channel.outcomes, or held and given later with answerLast, so a test can check what happens
 * before and after an answer arrives. callIn plays calls coming in from the main window.
 */
#include "EventLoopDrain.h"
#include "settings/RecordingWindowChannel.h"

#include "core/common/JsonRead.h"
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "core/settingswindow/RemoteSelfTest.h"
#include "core/settingswindow/SettingsWindowState.h"
#include "core/theme/ThemeService.h"
#include "core/voice/AudioService.h"
#include "platform/audio/fake/FakeAudioSystem.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(kaleidra::WindowCallOutcome)

namespace {

using Optional = std::optional<QString>;

// Makes one device per id, named with the upper-cased id (so "b" is named "B") and with 2 as its
// last field.
QList<AudioDevice> devices(std::initializer_list<const char*> ids) {
    QList<AudioDevice> out;
    for (const char* id : ids) out.append({QString::fromUtf8(id), QString::fromUtf8(id).toUpper(), 2});
    return out;
}

// Everything the settings window's state works with, the main window being the
// recording channel.
struct Rig {
    // Members are built in declaration order, so scheduler, store and settings must come before
    // the services that take them.
    ManualScheduler scheduler;
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    ThemeService themes{&store, scheduler};
    FakeAudioSystem audioSystem;
    AudioService audio{&audioSystem};
    KeybindService keybinds{settings, nullptr};
    RecordingWindowChannel channel;
    // Created only by start, so a test can prepare the store and the fake audio system first.
    // Resetting it plays the window going away.
    std::unique_ptr<SettingsWindowState> state;

    // The default input lists two inputs and two outputs with no saved ids. start drains
    // afterwards, so all startup work has run before the test looks.
    void start(SettingsWindowInput input = {devices({"a", "b"}), devices({"x", "y"}), std::nullopt, std::nullopt}) {
        state = std::make_unique<SettingsWindowState>(channel, settings, themes, audio, keybinds, scheduler,
                                                      std::move(input));
        state->start();
        drainUntilIdle(&scheduler);
    }
    void drain() { drainUntilIdle(&scheduler); }
    // Reloads first, so it reads what reached the shared storage rather than a stale view.
    Optional stored(const char* key) {
        store.reload();
        return store.getString(QString::fromUtf8(key));
    }
};

}  // namespace

class SettingsWindowStateTest : public QObject {
    Q_OBJECT

    test::ScratchLogFile logFile_;
    test::LogCapture log_;

private slots:
    // Clears the captured log before each test, so each test sees only its own lines.
    void init() { log_.clear(); }

    // Rows for picking the input on start. A saved id that is listed wins even over a stored one,
    // and a saved id that is gone falls back to the first device. With no saved id the stored
    // preference is used, and with no devices nothing is selected.
    void selectionOnStart_data() {
        QTest::addColumn<Optional>("saved");
        QTest::addColumn<Optional>("stored");
        QTest::addColumn<QList<AudioDevice>>("inputs");
        QTest::addColumn<Optional>("selected");
        QTest::newRow("saved and listed") << Optional("b") << Optional("a") << devices({"a", "b"}) << Optional("b");
        QTest::newRow("saved but gone: first") << Optional("z") << Optional() << devices({"a", "b"}) << Optional("a");
        QTest::newRow("none saved: the stored one") << Optional() << Optional("b") << devices({"a", "b"})
                                                    << Optional("b");
        QTest::newRow("no devices: none") << Optional("b") << Optional() << QList<AudioDevice>() << Optional();
    }
    void selectionOnStart() {
        QFETCH(Optional, saved);
        QFETCH(Optional, stored);
        QFETCH(QList<AudioDevice>, inputs);
        QFETCH(Optional, selected);
        Rig rig;
        // The stored id is written before start, as the main window would have done.
        if (stored) rig.store.setString(QString(prefkeys::kSelectedMicDeviceId), *stored);
        rig.start({inputs, devices({"x"}), saved, std::nullopt});
        QCOMPARE(rig.state->selectedInputId(), selected);
        QCOMPARE(rig.state->selectedOutputId(), Optional("x"));
        QCOMPARE(rig.state->actions(ActionList::Me), SettingsService::defaultMeActions());
        // Loading the theme is not announced; later changes are.
        QVERIFY(rig.channel.calls.isEmpty());
        rig.themes.setTheme(QStringLiteral("torch"));
        rig.drain();
        QCOMPARE(rig.channel.lines(), QStringList{QStringLiteral("theme_changed torch")});
        rig.themes.deleteTheme(QStringLiteral("torch"));  // built in: ignored, nothing sent
        // Asks for a theme that does not exist; once the scheduler advances one second, the last
        // announcement names the default theme.
        rig.themes.setTheme(QStringLiteral("no-such-theme"), false);
        rig.scheduler.advance(1s);
        QCOMPARE(rig.channel.lines().last(), QStringLiteral("theme_changed default"));
    }

    void devicesComeFromTheAudioServiceWithoutArgumentLists() {
        Rig rig;
        rig.audioSystem.enumeration.devices = {{QStringLiteral("m1"), QStringLiteral("Mic"), "audioinput"},
                                               {QStringLiteral("s1"), QStringLiteral("Altavoz"), "audiooutput"}};
        // All four inputs are absent, so the lists and the selection come from the fake audio
        // system's enumeration, split into inputs and outputs.
        rig.start({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        QCOMPARE(rig.state->inputDevices().size(), 1);
        QCOMPARE(rig.state->selectedInputId(), Optional("m1"));
        QCOMPARE(rig.state->selectedOutputId(), Optional("s1"));
    }

    // Read here (no lists from the main window): a sound server that does not answer
    // never holds the window; it says so, and the lists still show when they come.
    void devicesReadHereReportHowTheReadingGoes() {
        using Status = SettingsWindowState::DeviceStatus;
        Rig rig;
        // holdEnumerations keeps the fake from answering until answerHeld, so the read outlasts
        // kDeviceReadLimit.
        rig.audioSystem.holdEnumerations = true;
        rig.audioSystem.enumeration.devices = {{QStringLiteral("m1"), QStringLiteral("Mic"), "audioinput"}};
        rig.start({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        QCOMPARE(rig.state->deviceStatus(), Status::Reading);
        rig.scheduler.advance(SettingsWindowState::kDeviceReadLimit);
        rig.drain();
        // Past the limit the state reports Unreadable with empty lists, yet it still takes the
        // answer when it comes.
        QCOMPARE(rig.state->deviceStatus(), Status::Unreadable);
        QVERIFY(rig.state->inputDevices().isEmpty());
        rig.audioSystem.answerHeld();
        rig.drain();
        QCOMPARE(rig.state->deviceStatus(), Status::Listed);
        QCOMPARE(rig.state->selectedInputId(), Optional("m1"));

        Rig failing;
        // A failed enumeration already shows as Unreadable once start has drained.
        failing.audioSystem.enumeration.status = DeviceEnumeration::Status::Failed;
        failing.start({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        QCOMPARE(failing.state->deviceStatus(), Status::Unreadable);
    }

    // Rows for volume_update: an argument that does not read as a number, including empty text and
    // "nan", sets the level to 0.
    void volumeUpdate_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<double>("level");
        QTest::newRow("number") << QStringLiteral("0.42") << 0.42;
        QTest::newRow("not a number") << QStringLiteral("alto") << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("nan") << QStringLiteral("nan") << 0.0;
    }
    void volumeUpdate() {
        QFETCH(QString, argument);
        QFETCH(double, level);
        Rig rig;
        rig.start();
        // A first update to 0.9 shows that a bad argument resets the level rather than leaving the
        // old one.
        rig.channel.callIn(QStringLiteral("volume_update"), QStringLiteral("0.9"));
        const auto reply = rig.channel.callIn(QStringLiteral("volume_update"), argument);
        // callIn gives a value when the call was answered; the answer itself is none.
        QVERIFY(reply.has_value());
        QCOMPARE(*reply, Optional());
        QCOMPARE(rig.state->micLevel(), level);
        // Other methods are answered with none and change nothing; a closed window ignores all.
        QCOMPARE(*rig.channel.callIn(QStringLiteral("theme_changed"), QStringLiteral("torch")), Optional());
        // Once the state is destroyed, the channel still answers, with none.
        rig.state.reset();
        QCOMPARE(*rig.channel.callIn(QStringLiteral("volume_update"), QStringLiteral("0.5")), Optional());
    }

    void addingAndRemovingActions() {
        Rig rig;
        rig.start();
        // Blanks around the text are trimmed before it is added, and the field is cleared
        // afterwards.
        rig.state->setActionText(ActionList::Do, QStringLiteral("  huele a gasolina  "));
        rig.state->addAction(ActionList::Do);
        rig.drain();
        QCOMPARE(rig.state->actions(ActionList::Do).last(), QStringLiteral("huele a gasolina"));
        QCOMPARE(rig.state->actionText(ActionList::Do), QString());
        QCOMPARE(rig.settings.getDoActions().last(), QStringLiteral("huele a gasolina"));
        // A single settings_changed call carries the settings as JSON, starting with meActions and
        // ending with the new do action.
        QCOMPARE(rig.channel.methods(), QStringList{QStringLiteral("settings_changed")});
        const QString sent = rig.channel.calls.last().argument;
        QVERIFY2(sent.startsWith(QStringLiteral("{\"meActions\":[\"se levanta\",")), qPrintable(sent));
        QVERIFY2(sent.endsWith(QStringLiteral("\"huele a gasolina\"]}")), qPrintable(sent));

        // The same text again, or only blanks: nothing changes and the field keeps its text.
        for (const QString& text : {QStringLiteral("huele a gasolina"), QStringLiteral("   ")}) {
            rig.state->setActionText(ActionList::Do, text);
            rig.state->addAction(ActionList::Do);
            QCOMPARE(rig.state->actionText(ActionList::Do), text);
        }
        // Four do actions: the three defaults plus the one added. The duplicate and the blank text
        // were refused without sending any call.
        QCOMPARE(rig.state->actions(ActionList::Do).size(), 4);
        QCOMPARE(rig.channel.calls.size(), 1);

        // From here on the notification fails. The removal still reaches settings, and the failure
        // is only logged.
        rig.channel.outcomes[QStringLiteral("settings_changed")] = RecordingWindowChannel::failure(QStringLiteral("gone"));
        rig.state->removeAction(ActionList::Me, 0);
        rig.state->removeAction(ActionList::Me, 99);  // no such row
        rig.drain();
        // Index 0 removed the first default; the out-of-range index changed nothing and logged
        // nothing.
        QCOMPARE(rig.settings.getMeActions(), (QStringList{QStringLiteral("se acuesta"), QStringLiteral("mira alrededor")}));
        QCOMPARE(log_.startingWith(QStringLiteral("[Settings]")),
                 QStringList{QStringLiteral("[Settings] Failed to notify main window: gone")});
    }

    void deviceChange_data() {
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("fails");
        QTest::newRow("input") << true << false;
        QTest::newRow("output, main window gone") << false << true;
    }
    void deviceChange() {
        QFETCH(bool, input);
        QFETCH(bool, fails);
        Rig rig;
        rig.start();
        // The main window agrees to start, so the state counts the test as running.
        rig.channel.outcomes[QStringLiteral("start_mic_test")] = RecordingWindowChannel::result(QStringLiteral("true"));
        rig.state->startMicTest();
        rig.drain();
        QVERIFY(rig.state->micTestRunning());

        // hold leaves calls unanswered, so the test can check the order of steps.
        rig.channel.hold = true;
        if (input) {
            rig.state->changeInputDevice(QStringLiteral("b"));
        } else {
            rig.state->changeOutputDevice(QStringLiteral("nope"));
        }
        rig.drain();
        // The running test is stopped first, and nothing else happens until it has.
        QCOMPARE(rig.channel.methods().last(), QStringLiteral("stop_mic_test"));
        // Answering the stop call lets the device change go ahead.
        rig.channel.answerLast({});
        rig.drain();
        QVERIFY(!rig.state->micTestRunning());
        const QString expected = input
            ? QStringLiteral("audio_device_changed {\"type\":\"input\",\"deviceId\":\"b\",\"deviceName\":\"B\"}")
            // An id no listed device has takes the first device's name.
            : QStringLiteral("audio_device_changed {\"type\":\"output\",\"deviceId\":\"nope\",\"deviceName\":\"X\"}");
        QCOMPARE(rig.channel.lines().last(), expected);
        const char* idKey = input ? "selected_mic_device_id" : "selected_output_device_id";
        QCOMPARE(rig.stored(idKey), Optional());  // announced first, stored second
        // In the failing row the announcement fails, but the choice is stored anyway and one log
        // line names the output change.
        rig.channel.answerLast(fails ? RecordingWindowChannel::failure(QStringLiteral("timeout")) : WindowCallOutcome{});
        rig.drain();
        QCOMPARE(rig.stored(idKey), Optional(input ? "b" : "nope"));
        QCOMPARE(rig.stored(input ? "selected_mic_device_name" : "selected_output_device_name"),
                 Optional(input ? "B" : "X"));
        QCOMPARE(log_.startingWith(QStringLiteral("[Settings]")),
                 fails ? QStringList{QStringLiteral("[Settings] Failed to notify main window output change: timeout")}
                       : QStringList());
    }

    // Rows for starting the mic test. Only a "true" result starts it. "false" and no answer log
    // the same message, and a failed call logs its error text.
    void micTest_data() {
        QTest::addColumn<WindowCallOutcome>("startOutcome");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("log");
        QTest::newRow("started") << RecordingWindowChannel::result(QStringLiteral("true")) << true << QString();
        QTest::newRow("refused") << RecordingWindowChannel::result(QStringLiteral("false")) << false
                                 << QStringLiteral("[Settings] Failed to start mic test");
        QTest::newRow("no answer") << WindowCallOutcome{} << false << QStringLiteral("[Settings] Failed to start mic test");
        QTest::newRow("call failed") << RecordingWindowChannel::failure(QStringLiteral("gone")) << false
                                     << QStringLiteral("[Settings] Error starting mic test: gone");
    }
    void micTest() {
        QFETCH(WindowCallOutcome, startOutcome);
        QFETCH(bool, running);
        QFETCH(QString, log);
        Rig rig;
        rig.start({devices({"a"}), devices({}), std::nullopt, std::nullopt});
        rig.channel.outcomes[QStringLiteral("start_mic_test")] = startOutcome;
        rig.state->toggleMicTest();
        rig.drain();
        // No outputs are listed, so the output id is sent as JSON null.
        QCOMPARE(rig.channel.lines(),
                 QStringList{QStringLiteral("start_mic_test {\"inputDeviceId\":\"a\",\"outputDeviceId\":null}")});
        QCOMPARE(rig.state->micTestRunning(), running);
        QCOMPARE(log_.startingWith(QStringLiteral("[Settings]")), log.isEmpty() ? QStringList() : QStringList{log});
        if (!running) return;

        // Stopping: whatever the answer, the test is over and the meter drops to 0.
        rig.channel.callIn(QStringLiteral("volume_update"), QStringLiteral("0.6"));
        // The stop call fails, yet the state still ends the test and drops the level.
        rig.channel.outcomes[QStringLiteral("stop_mic_test")] = RecordingWindowChannel::failure(QStringLiteral("gone"));
        rig.state->toggleMicTest();
        rig.drain();
        QCOMPARE(rig.channel.methods().last(), QStringLiteral("stop_mic_test"));
        QVERIFY(!rig.state->micTestRunning());
        QCOMPARE(rig.state->micLevel(), 0.0);
        QCOMPARE(log_.startingWith(QStringLiteral("[Settings]")),
                 QStringList{QStringLiteral("[Settings] Error stopping mic test: gone")});
    }

    void micTestNeedsAnInputAndStopsOnClose() {
        Rig rig;
        // With no input devices, startMicTest sends nothing.
        rig.start({devices({}), devices({"x"}), std::nullopt, std::nullopt});
        rig.state->startMicTest();
        rig.drain();
        QVERIFY(rig.channel.calls.isEmpty());

        Rig other;
        other.start();
        other.channel.outcomes[QStringLiteral("start_mic_test")] = RecordingWindowChannel::result(QStringLiteral("true"));
        other.state->startMicTest();
        other.drain();
        bool closed = false;
        // The callback runs, and the stop request is sent, even though the state is destroyed
        // before the scheduler drains.
        other.state->windowClosing([&closed] { closed = true; });
        other.state.reset();  // the window goes away before the answer
        other.drain();
        QVERIFY(closed);
        QCOMPARE(other.channel.methods().last(), QStringLiteral("stop_mic_test"));
    }

    void emergencyReset() {
        Rig rig;
        // The stored id and the opening id both name b, so the later reselection has to ignore
        // both.
        rig.store.setString(QString(prefkeys::kSelectedMicDeviceId), QStringLiteral("b"));
        rig.start({devices({"a", "b"}), devices({"x", "y"}), QStringLiteral("b"), QStringLiteral("y")});
        QCOMPARE(rig.state->selectedInputId(), Optional("b"));
        rig.state->emergencyReset();
        rig.drain();
        // The call's argument is empty, hence the trailing space in the recorded line.
        QCOMPARE(rig.channel.lines(), QStringList{QStringLiteral("emergency_audio_reset ")});
        QCOMPARE(rig.state->selectedInputId(), Optional());
        // The main window forgets the stored devices meanwhile.
        rig.store.remove(QString(prefkeys::kSelectedMicDeviceId));
        // The devices are picked again 500 ms after the reset: nothing at 499 ms, and the first
        // listed devices at 500 ms.
        rig.scheduler.advance(499ms);
        QCOMPARE(rig.state->selectedInputId(), Optional());
        rig.scheduler.advance(1ms);
        rig.drain();
        // Back to the first listed devices, not to the ids the window was opened with.
        QCOMPARE(rig.state->selectedInputId(), Optional("a"));
        QCOMPARE(rig.state->selectedOutputId(), Optional("x"));

        // Both calls fail. The selection stays as it was, and each failure logs its own line in
        // call order.
        rig.channel.outcomes[QStringLiteral("emergency_audio_reset")] = RecordingWindowChannel::failure(QStringLiteral("gone"));
        rig.channel.outcomes[QStringLiteral("test_audio_format")] = RecordingWindowChannel::failure(QStringLiteral("gone"));
        rig.state->emergencyReset();
        rig.state->testAudioFormat();
        rig.drain();
        QCOMPARE(rig.state->selectedInputId(), Optional("a"));
        QCOMPARE(log_.startingWith(QStringLiteral("[Settings]")),
                 (QStringList{QStringLiteral("[Settings] Failed to invoke emergency reset: gone"),
                              QStringLiteral("[Settings] Failed to invoke audio format test: gone")}));
    }

    void aNewBindingAsksTheMainWindowToRegister() {
        Rig rig;
        rig.start();
        // fromQtKey returns an optional key, and Qt::Key_H must map to one.
        const auto key = LogicalKey::fromQtKey(Qt::Key_H);
        QVERIFY(key);
        rig.keybinds.updateKeybind(QStringLiteral("hide"),
                                   HotkeyRecord::create(*key, {HotkeyModifier::Control, HotkeyModifier::Shift}));
        rig.drain();
        // The only call sent is update_keybind with an empty argument, addressed to kMainWindowId;
        // the binding itself is saved in settings.
        QCOMPARE(rig.channel.lines(), QStringList{QStringLiteral("update_keybind ")});
        QCOMPARE(rig.channel.calls.last().target, kMainWindowId);
        QVERIFY(rig.settings.getKeybinds().record(QStringLiteral("hide")).has_value());
    }

    void voiceModeIsStoredAndAnnounced() {
        Rig rig;
        // push_to_talk is stored before start and becomes the state's mode. No tail is stored, and
        // the tail reads as 250 ms.
        rig.store.setString(prefkeys::kVoiceMode, QStringLiteral("push_to_talk"));
        rig.start();
        QCOMPARE(rig.state->voiceMode(), VoiceMode::PushToTalk);
        QCOMPARE(rig.state->pushToTalkTailMs(), 250.0);
        QVERIFY(rig.channel.calls.isEmpty());

        rig.state->setVoiceMode(VoiceMode::Open);
        rig.state->setPushToTalkTailMs(5000);  // kept within 2 s
        rig.state->setPushToTalkTailMs(2000);  // no change: not announced again
        rig.drain();
        QCOMPARE(rig.stored("voice_mode"), Optional(QStringLiteral("open")));
        QCOMPARE(rig.settings.getPushToTalkTailMs(), 2000.0);
        // Two announcements: one for the mode and one for the clamped tail. The second 2000
        // matched the stored tail, so nothing more was sent.
        QCOMPARE(rig.channel.methods(), (QStringList{"voice_settings_changed", "voice_settings_changed"}));
        // The last announcement carries both voice values as JSON.
        const auto last = json::parseObject(json::toStd(rig.channel.calls.last().argument));
        QVERIFY(last);
        QCOMPARE(json::readString(*last, {"voiceMode"}), QStringLiteral("open"));
        QCOMPARE(json::readDouble(*last, {"pushToTalkTailMs"}), 2000.0);
    }

    // The check runs in the main window; this window mirrors its lines and never
    // waits past the check's own limit, whatever the main window does.
    void remoteConnectionTest_data() {
        // The main column sets how the main window behaves: it streams lines to the end, fails the
        // call, refuses with false, or goes quiet after one running line. A verdict ending in an
        // ellipsis is matched as a prefix.
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("answers") << "streams" << "Todo funciona." << "✔ Servidor de Kaleidra accesible: ok (120 ms)";
        QTest::newRow("gone") << "gone" << "Falla: la ventana principal no responde; …" << "";
        QTest::newRow("cannot") << "false" << "Falla: la ventana principal no puede hacer la comprobación." << "";
        QTest::newRow("goes quiet") << "quiet" << "Falla: la ventana principal no terminó la comprobación a tiempo."
                                    << "– Servidor de Kaleidra accesible: no comprobado";
    }
    void remoteConnectionTest() {
        QFETCH(QString, main);
        QFETCH(QString, verdict);
        QFETCH(QString, firstLine);
        Rig rig;
        // Only "gone" and "false" change the start answer; "streams" and "quiet" both start with
        // true.
        rig.channel.outcomes[QStringLiteral("start_connection_test")] =
            main == QLatin1String("gone")    ? RecordingWindowChannel::failure(QStringLiteral("window gone"))
            : main == QLatin1String("false") ? RecordingWindowChannel::result(QStringLiteral("false"))
                                             : RecordingWindowChannel::result(QStringLiteral("true"));
        rig.start();
        RemoteSelfTest& test = rig.state->connectionTest();
        QSignalSpy done(&test, &SelfTestProgress::done);
        test.start();
        QVERIFY(test.running());
        QCOMPARE(rig.channel.methods(), QStringList{"start_connection_test"});
        rig.drain();

        const QString running =
            R"({"lines":[{"title":"Servidor de Kaleidra accesible","state":"running","detail":"","tookMs":0}],)"
            R"("running":true,"finished":false,"allPassed":false,"verdict":"Comprobando la conexión…","report":""})";
        const QString finished =
            R"({"lines":[{"title":"Servidor de Kaleidra accesible","state":"passed","detail":"ok","tookMs":120}],)"
            R"("running":false,"finished":true,"allPassed":true,"verdict":"Todo funciona.","report":"informe"})";
        if (main == QLatin1String("streams") || main == QLatin1String("quiet")) {
            // A progress call whose lines member is not a list changes nothing: after it and one
            // valid running snapshot, exactly one line shows.
            rig.channel.callIn(QStringLiteral("connection_test_progress"), QStringLiteral("{\"lines\":7}"));
            rig.channel.callIn(QStringLiteral("connection_test_progress"), running);
            QCOMPARE(test.lines().size(), 1);
            QVERIFY(test.running());
        }
        if (main == QLatin1String("streams")) rig.channel.callIn(QStringLiteral("connection_test_progress"), finished);
        // Advancing by kWaitLimit ends a run that is still waiting, which covers the quiet row.
        rig.scheduler.advance(RemoteSelfTest::kWaitLimit);
        rig.drain();

        QVERIFY(test.finished() && !test.running());
        // done fires exactly once in every row, whichever way the run ended.
        QCOMPARE(done.size(), 1);
        // U+2026 is the ellipsis character; a verdict ending in it is compared only by the text
        // before it.
        const bool prefix = verdict.endsWith(QChar(0x2026));
        QVERIFY2(prefix ? test.verdict().startsWith(verdict.chopped(1)) : test.verdict() == verdict,
                 qPrintable(test.verdict()));
        QCOMPARE(test.allPassed(), main == QLatin1String("streams"));
        if (!firstLine.isEmpty()) QCOMPARE(test.lineTexts().first(), firstLine);
        // After a full run the report holds the main window's report; otherwise it contains the
        // verdict.
        QVERIFY(test.report().contains(main == QLatin1String("streams") ? QStringLiteral("informe") : test.verdict()));
        // A late line of a run given up on changes nothing.
        rig.channel.callIn(QStringLiteral("connection_test_progress"), running);
        QVERIFY(test.finished());
    }
};

QTEST_GUILESS_MAIN(SettingsWindowStateTest)
#include "tst_settings_window_state.moc"
