/*
 * Tests MainWindowCommandHandler through FakeWindows. Each command is delivered through the
 * installed method handler as if from a secondary window, and the test checks the reply, the log
 * lines and the state of the main window's services. Rig wires real settings, theme, keybind and
 * mic-test services over an in-memory store, fake audio and fake hotkeys. It also counts calls to
 * the reset and diagnostics callbacks and offers an optional self-test factory. The data table
 * covers parsing and error paths. The other tests follow streams sent back to the calling window,
 * mic levels and connection-test progress, and how a stop, a gone caller or a second ask affects
 * them.
 */
#include "FakeWindows.h"

#include "core/chat/SettingsChangedNotifier.h"
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/mainwindow/MainWindowCommandHandler.h"
#include "core/overlay/KeybindService.h"
#include "core/selftest/ConnectionSelfTest.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "core/theme/ThemeService.h"
#include "core/voice/MicTestSession.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "platform/overlay/FakeOverlay.h"
#include "support/EventLoopDrain.h"

#include <QtTest>

using namespace kaleidra;

namespace {

// kNone is a reply carrying no result and kNoReply a handler that never replied, so the table can
// tell the two apart from "true" and "false".
const QString kNone = QStringLiteral("<none>");
const QString kNoReply = QStringLiteral("<no reply>");

// Members are built in declaration order, so each service gets the store, clock, audio or hotkeys
// declared before it, and the handler, declared last, gets all of them.
struct Rig {
    ManualScheduler clock;
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    ThemeService themes{&store, clock};
    SettingsChangedNotifier settingsChanged;
    FakeAudioSystem audio;
    MicTestSession micTests{audio, clock};
    FakeGlobalHotkeys hotkeys;
    KeybindService keybinds{settings, &hotkeys};
    test::FakeWindows windows;
    // Counters and the error for the callbacks handed to the handler; a null resetError makes the
    // reset succeed.
    int resets = 0;
    int diagnostics = 0;
    std::optional<QString> resetError;
    // Left empty, the factory yields null, which the "connection test, none here" row expects to
    // answer "false".
    std::function<SelfTestProgress*(QObject*)> makeTest;
    test::LogCapture log;
    // Its callbacks capture `this`, so they only work while the Rig lives.
    MainWindowCommandHandler handler{{windows, themes, settings, settingsChanged, micTests, keybinds,
                                      [this](auto done) {
                                          ++resets;
                                          done(resetError);
                                      },
                                      [this](auto done) {
                                          ++diagnostics;
                                          done();
                                      },
                                      [this](QObject* parent) { return makeTest ? makeTest(parent) : nullptr; }}};

    // The handler is installed on the fake windows here; until then, windows.call would invoke an
    // empty handler.
    Rig() {
        themes.initialize();
        handler.install();
    }

    QString reply(const QString& method, const QString& argument, WindowId caller = 1) {
        const auto answer = windows.call(method, argument, caller);
        if (!answer) return kNoReply;
        return answer->value_or(kNone);
    }
    // The parts of the main window a command may touch, as "key=value" items.
    QStringList state() {
        // Absent values show as "null".
        auto text = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("null")); };
        QString lists = QStringLiteral("null");
        QString voice = QStringLiteral("null");
        // The lists stay "null" until a settings change is published. meActions ["saluda","mira"]
        // and doActions ["llueve"] give "saluda|mira/llueve", and two empty lists give "/".
        if (const auto& value = settingsChanged.value()) {
            lists = value->value(QStringLiteral("meActions")).join(QLatin1Char('|')) + QLatin1Char('/') +
                    value->value(QStringLiteral("doActions")).join(QLatin1Char('|'));
            // The "voice" entry is joined the same way, for example "push_to_talk|400".
            voice = value->value(QStringLiteral("voice")).join(QLatin1Char('|'));
        }
        return {QStringLiteral("theme=") + themes.currentTheme().id(),
                QStringLiteral("savedTheme=") + text(store.getString(prefkeys::kSelectedThemeId)),
                QStringLiteral("lists=") + lists,
                QStringLiteral("voice=") + voice,
                QStringLiteral("micId=") + text(settings.getSelectedMicDeviceId()),
                QStringLiteral("micName=") + text(settings.getSelectedMicDeviceName()),
                QStringLiteral("outId=") + text(settings.getSelectedOutputDeviceId()),
                QStringLiteral("outName=") + text(settings.getSelectedOutputDeviceName()),
                QStringLiteral("resets=%1").arg(resets),
                QStringLiteral("diagnostics=%1").arg(diagnostics),
                QStringLiteral("hotkeys=%1").arg(hotkeys.registered.size())};
    }
};

// Stored custom keybinds with one system-scope hotkey "h1"; both "hide-" setups store it before
// the command.
const char* kHide = R"({"hide":{"identifier":"h1","key":{"keyId":104},"modifiers":["control","shift"],"scope":"system"}})";

}  // namespace

class MainWindowCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // `setup` picks the preconditions. `logs` must appear in order, `effects` are items that must
    // be in Rig::state(), and `reply` is the expected answer.
    void commandTable_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("logs");  // each a line that must be logged (prefix ending in "…" allowed)
        QTest::addColumn<QStringList>("effects");

        // The theme is applied, but the saved preference stays unset.
        QTest::newRow("theme, not saved") << "" << "theme_changed" << "torch" << kNone
            << QStringList{"[Main] Received theme_changed: torch"} << QStringList{"theme=torch", "savedTheme=null"};
        QTest::newRow("action lists") << "" << "settings_changed" << R"({"meActions":["saluda","mira"],"doActions":["llueve"]})"
            << kNone << QStringList{"[Main] Received settings_changed: me=[saluda, mira], do=[llueve]"}
            << QStringList{"lists=saluda|mira/llueve"};
        QTest::newRow("action lists, empty") << "" << "settings_changed" << R"({"meActions":[],"doActions":[]})"
            << kNone << QStringList{"[Main] Received settings_changed: me=[], do=[]"} << QStringList{"lists=/"};
        QTest::newRow("action lists, not JSON") << "" << "settings_changed" << "{" << kNone
            << QStringList{"[Main] Error parsing settings_changed: …"} << QStringList{"lists=null"};
        QTest::newRow("action lists, one missing") << "" << "settings_changed" << R"({"meActions":["a"]})" << kNone
            << QStringList{"[Main] Error parsing settings_changed: …"} << QStringList{"lists=null"};
        QTest::newRow("action lists, not texts") << "" << "settings_changed" << R"({"meActions":[1],"doActions":[]})"
            << kNone << QStringList{"[Main] Error parsing settings_changed: …"} << QStringList{"lists=null"};
        // The input device is saved while the output keeps its saved value.
        QTest::newRow("input device") << "" << "audio_device_changed"
            << R"({"type":"input","deviceId":"alsa_input.usb","deviceName":"USB Mic"})" << kNone
            << QStringList{"[Main] Received audio_device_changed: type=input, id=alsa_input.usb, name=USB Mic",
                           "[Main] Saved input device settings"}
            << QStringList{"micId=alsa_input.usb", "micName=USB Mic", "outId=saved-out"};
        // Null id and name clear the saved output device.
        QTest::newRow("output device to default") << "" << "audio_device_changed"
            << R"({"type":"output","deviceId":null,"deviceName":null})" << kNone
            << QStringList{"[Main] Received audio_device_changed: type=output, id=null, name=null",
                           "[Main] Saved output device settings"}
            << QStringList{"outId=null", "outName=null", "micId=saved-mic"};
        // A type other than input or output is only logged; neither saved device changes.
        QTest::newRow("device of another type") << "" << "audio_device_changed"
            << R"({"type":"both","deviceId":"x","deviceName":"y"})" << kNone
            << QStringList{"[Main] Received audio_device_changed: type=both, id=x, name=y"}
            << QStringList{"micId=saved-mic", "outId=saved-out"};
        QTest::newRow("device, id not text") << "" << "audio_device_changed" << R"({"type":"input","deviceId":3})"
            << kNone << QStringList{"[Main] Error handling audio_device_changed: …"} << QStringList{"micId=saved-mic"};
        // Stopping with no test running still answers "true" and logs nothing.
        QTest::newRow("stop without a test") << "" << "stop_mic_test" << "" << "true" << QStringList{} << QStringList{};
        QTest::newRow("start, member not text") << "" << "start_mic_test" << R"({"inputDeviceId":5,"outputDeviceId":null})"
            << "false" << QStringList{"[Main] Error starting mic test: …"} << QStringList{};
        QTest::newRow("start, not JSON") << "" << "start_mic_test" << "" << "false"
            << QStringList{"[Main] Error starting mic test: …"} << QStringList{};
        QTest::newRow("emergency reset") << "" << "emergency_audio_reset" << "" << "true"
            << QStringList{"[Main] Received emergency_audio_reset command"} << QStringList{"resets=1"};
        // resetError "no room" makes the reply "false" and the error appears in the log.
        QTest::newRow("emergency reset fails") << "reset-fails" << "emergency_audio_reset" << "" << "false"
            << QStringList{"[Main] Received emergency_audio_reset command",
                           "[Main] Error performing emergency reset: no room"} << QStringList{"resets=1"};
        // The check logs the saved mic name set up in commandTable, "Saved Mic".
        QTest::newRow("audio format test") << "" << "test_audio_format" << "" << "true"
            << QStringList{"[Main] Received test_audio_format command", "[FormatTest] Checking device: Saved Mic"}
            << QStringList{"diagnostics=1"};
        QTest::newRow("keybinds") << "hide-stored" << "update_keybind" << "" << "true"
            << QStringList{"[Main] Received update_keybind command"} << QStringList{"hotkeys=1"};
        // The stored chord is taken elsewhere, so nothing registers and the reply is "false".
        QTest::newRow("keybind taken elsewhere") << "hide-taken" << "update_keybind" << "" << "false"
            << QStringList{"[Main] Received update_keybind command", "[Main] Error updating keybinds: …"}
            << QStringList{"hotkeys=0"};
        QTest::newRow("voice mode") << "" << "voice_settings_changed"
            << R"({"voiceMode":"push_to_talk","pushToTalkTailMs":400})" << kNone
            << QStringList{"[Main] Received voice_settings_changed: mode=push_to_talk, tail=400"}
            << QStringList{"voice=push_to_talk|400"};
        QTest::newRow("voice mode, tail not a number") << "" << "voice_settings_changed"
            << R"({"voiceMode":"open","pushToTalkTailMs":"x"})" << kNone
            << QStringList{"[Main] Error handling voice_settings_changed: …"} << QStringList{"voice=null"};
        // No self-test factory is set, so nothing can run and the reply is "false".
        QTest::newRow("connection test, none here") << "" << "start_connection_test" << "" << "false"
            << QStringList{"[Main] Received start_connection_test command"} << QStringList{};
        // An unknown method gets no result, logs no "[Main]" line and leaves the state as set up.
        QTest::newRow("unknown command") << "" << "read_file" << "/etc/passwd" << kNone << QStringList{}
            << QStringList{"micId=saved-mic", "lists=null", "theme=default"};
    }
    void commandTable() {
        QFETCH(QString, setup);
        QFETCH(QString, method);
        QFETCH(QString, argument);
        QFETCH(QString, reply);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, effects);

        Rig rig;
        // Every row starts from saved devices, so the rows can show which ones stay untouched.
        rig.settings.setSelectedMicDeviceId(QStringLiteral("saved-mic"));
        rig.settings.setSelectedMicDeviceName(QStringLiteral("Saved Mic"));
        rig.settings.setSelectedOutputDeviceId(QStringLiteral("saved-out"));
        rig.settings.setSelectedOutputDeviceName(QStringLiteral("Saved Out"));
        if (setup == QLatin1String("reset-fails")) rig.resetError = QStringLiteral("no room");
        if (setup.startsWith(QLatin1String("hide-"))) rig.store.setString(prefkeys::kCustomKeybinds, QString::fromUtf8(kHide));
        if (setup == QLatin1String("hide-taken")) {
            const auto read = HotkeyRecord::fromJson(*json::parseObject(
                R"({"identifier":"h1","key":{"keyId":104},"modifiers":["control","shift"]})"));
            // For "hide-taken" the same chord is marked taken in the fake hotkeys, so registering
            // it fails.
            rig.hotkeys.taken.push_back(*KeybindService::chordOf(*read.record));
        }
        // The setup's own log lines must not satisfy the expected ones.
        rig.log.clear();

        QCOMPARE(rig.reply(method, argument), reply);
        // Runs whatever the handler scheduled before anything is checked.
        test::drainUntilIdle(&rig.clock);
        // Expected lines must appear in the listed order but need not be adjacent; `from` moves
        // just past each match.
        int from = 0;
        for (const QString& expected : logs) {
            // A trailing "…" (U+2026) makes the line a prefix, matched after the ellipsis is
            // chopped off.
            const bool prefix = expected.endsWith(QChar(0x2026));
            const QString text = prefix ? expected.chopped(1) : expected;
            const auto at = std::find_if(rig.log.lines.begin() + from, rig.log.lines.end(), [&](const QString& line) {
                return prefix ? line.startsWith(text) : line == text;
            });
            QVERIFY2(at != rig.log.lines.end(), qPrintable(expected + QStringLiteral(" not in ") + rig.log.lines.join('\n')));
            from = int(at - rig.log.lines.begin()) + 1;
        }
        // With no expected lines, no "[Main]" line may appear at all.
        if (logs.isEmpty()) QVERIFY2(rig.log.lines.filter(QStringLiteral("[Main]")).isEmpty(), qPrintable(rig.log.lines.join('\n')));
        const QStringList state = rig.state();
        for (const QString& effect : effects) QVERIFY2(state.contains(effect), qPrintable(state.join(' ')));
        // No row in this table may make the handler send anything to a window.
        QVERIFY(rig.windows.sent.empty());
    }

    // The saved names pick the numbered devices; levels go back to the caller as
    // "volume_update"; a caller that is gone ends the test.
    void micTestStreamsLevelsToItsCaller() {
        Rig rig;
        rig.settings.setSelectedMicDeviceName(QStringLiteral("Microphone (USB Audio Device)"));
        // The second numbered input is the saved name cut short, and the log below expects index 1
        // to be chosen.
        rig.audio.numbered.inputs = {QStringLiteral("Realtek"), QStringLiteral("Microphone (USB Audio Devic")};
        rig.audio.numbered.outputs = {QStringLiteral("Speakers")};

        // Started by caller 7, the window that must receive the levels.
        QCOMPARE(rig.reply(QStringLiteral("start_mic_test"), R"({"inputDeviceId":"usb","outputDeviceId":null})", 7),
                 QStringLiteral("true"));
        QVERIFY(rig.log.has(R"x([Main] Mapped input name "Microphone (USB Audio Device)" to winmm index 1)x"));
        QCOMPARE(rig.audio.loopback->input, 1u);
        QCOMPARE(rig.audio.loopback->output, 4294967295u);

        // 3200 bytes with only the first 16-bit sample non-zero, so the level sent must be above
        // zero.
        QByteArray block(3200, '\0');
        qToLittleEndian<qint16>(16384, block.data());
        rig.audio.loopback->pending << block;
        // 20 ms on the manual clock lets the test consume the pending block and send one
        // volume_update to window 7.
        rig.clock.advance(std::chrono::milliseconds(20));
        QCOMPARE(rig.windows.sentMethods(), QStringList{"volume_update"});
        QCOMPARE(rig.windows.sent[0].target, WindowId(7));
        bool parsed = false;
        QVERIFY(rig.windows.sent[0].argument.toDouble(&parsed) > 0.0 && parsed);

        // Failing that call as a channel would for a gone window stops the test and closes the
        // loopback; a later stop still answers "true".
        rig.windows.sent[0].done(WindowCallOutcome{std::nullopt, QStringLiteral("window gone")});
        QVERIFY(!rig.micTests.isRunning());
        QVERIFY(!rig.audio.loopback->open);
        QCOMPARE(rig.reply(QStringLiteral("stop_mic_test"), QString()), QStringLiteral("true"));
    }

    void stopEndsTheTestAndALateFailureStopsNothingNew() {
        Rig rig;
        rig.audio.numbered.inputs = {QStringLiteral("Mic")};
        QCOMPARE(rig.reply(QStringLiteral("start_mic_test"), R"({"inputDeviceId":"a","outputDeviceId":"b"})"),
                 QStringLiteral("true"));
        rig.audio.loopback->pending << QByteArray(3200, '\x40');
        rig.clock.advance(std::chrono::milliseconds(20));
        QCOMPARE(rig.windows.sent.size(), size_t(1));
        // An explicit stop closes the loopback.
        QCOMPARE(rig.reply(QStringLiteral("stop_mic_test"), QString()), QStringLiteral("true"));
        QVERIFY(!rig.audio.loopback->open);

        QCOMPARE(rig.reply(QStringLiteral("start_mic_test"), R"({"inputDeviceId":"a","outputDeviceId":null})"),
                 QStringLiteral("true"));
        // The first test's level call fails only after a new test has started, and that new test
        // must keep running.
        rig.windows.sent[0].done(WindowCallOutcome{std::nullopt, QStringLiteral("timeout")});
        QVERIFY(rig.micTests.isRunning());
    }

    // The check runs here and each change goes to the window that asked; a second
    // ask during a run starts nothing new and points the lines at the new asker.
    void connectionTestStreamsToItsCaller() {
        Rig rig;
        int runs = 0;
        // Each run of the single step bumps `runs` and passes 300 ms later on the manual clock.
        rig.makeTest = [&rig, &runs](QObject* parent) {
            SelfTestStep step{QStringLiteral("Servidor de Kaleidra accesible"), {}, std::chrono::milliseconds(1000), true,
                              [&rig, &runs](QObject* context, SelfTestStep::Done done) {
                                  ++runs;
                                  rig.clock.singleShot(std::chrono::milliseconds(300), context,
                                                       [done] { done(SelfTestOutcome::pass()); });
                              }};
            return new ConnectionSelfTest(rig.clock, {step}, parent);
        };
        // Caller 3 asks. After draining, the step is waiting on its timer, every message so far
        // went to window 3 and the last one shows the step running.
        QCOMPARE(rig.reply(QStringLiteral("start_connection_test"), QString(), 3), QStringLiteral("true"));
        test::drainUntilIdle(&rig.clock);
        QCOMPARE(runs, 1);
        QVERIFY(!rig.windows.sent.empty());
        for (const auto& sent : rig.windows.sent) {
            QCOMPARE(sent.method, QStringLiteral("connection_test_progress"));
            QCOMPARE(sent.target, WindowId(3));
        }
        auto last = decodeSelfTest(rig.windows.sent.back().argument);
        QVERIFY(last && last->running && last->lines.first().state == SelfTestState::Running);

        rig.windows.sent.clear();
        // A second ask, from window 4, during the run starts no new run but sends window 4 one
        // progress message at once.
        QCOMPARE(rig.reply(QStringLiteral("start_connection_test"), QString(), 4), QStringLiteral("true"));
        QCOMPARE(runs, 1);
        QCOMPARE(rig.windows.sent.size(), size_t(1));
        QCOMPARE(rig.windows.sent[0].target, WindowId(4));

        // After 300 ms the step passes, and the final message goes to window 4 with everything
        // passed.
        rig.clock.advance(std::chrono::milliseconds(300));
        test::drainUntilIdle(&rig.clock);
        last = decodeSelfTest(rig.windows.sent.back().argument);
        QVERIFY(last && last->finished && last->allPassed);
        QVERIFY(last->verdict.startsWith(QStringLiteral("Todo funciona")));
        QVERIFY(last->report.contains(QStringLiteral("✔ Servidor de Kaleidra accesible")));
        QCOMPARE(rig.windows.sent.back().target, WindowId(4));

        // A later ask is a new run.
        QCOMPARE(rig.reply(QStringLiteral("start_connection_test"), QString(), 4), QStringLiteral("true"));
        // The earlier run has finished, so this ask starts a second run.
        test::drainUntilIdle(&rig.clock);
        QCOMPARE(runs, 2);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(MainWindowCommandsTest)
#include "tst_main_window_commands.moc"
