/*
 * Tests the helper that opens the settings window. Each Rig builds it over in-memory preferences,
 * a fake audio system that lists one microphone and one HDMI output, fake windows, a manual clock
 * and a fixed 1920×1080 screen. A test calls open() and drains the clock. It then checks the
 * arguments the fake window was created with and the calls sent to it. answerAll() plays the
 * window's replies, and only those replies let the open callback count up. A later open either
 * focuses the window the helper knows or, once the fake no longer lists that window, starts a new
 * one.
 */
#include "FakeWindows.h"

#include "core/common/JsonRead.h"
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/ipc/WindowSurface.h"
#include "core/mainwindow/SettingsWindowHelper.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/voice/AudioService.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "support/EventLoopDrain.h"

#include <QtTest>

using namespace kaleidra;

namespace {

// Members are built in declaration order, so settings, audio and windows exist before helper takes
// them. The shortcuts lambda captures this and reads the flag on each call, so a test may change
// the flag after construction as long as it does so before open().
struct Rig {
    ManualScheduler clock;
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    FakeAudioSystem system;
    AudioService audio{&system};
    test::FakeWindows windows;
    bool shortcuts = true;
    // The screen size drives the centring: a 480×700 window on 1920×1080 lands at x = (1920 − 480)
    // / 2 = 720, y = (1080 − 700) / 2 = 190.
    SettingsWindowHelper helper{{windows, windows, audio, settings, clock, [] { return QSize(1920, 1080); },
                                 [this] { return shortcuts; }}};
    test::LogCapture log{QStringLiteral("[Settings]")};
    int opened = 0;
    QObject context;

    Rig() {
        system.enumeration.status = DeviceEnumeration::Status::Ok;
        system.enumeration.devices = {{"alsa_input.usb", "USB Mic", kAudioInputKind, false},
                                      {"alsa_output.hdmi", "HDMI", kAudioOutputKind, true}};
    }

    // Draining the manual clock runs every step that falls due until none is left, but the
    // callback still waits for the window's answers.
    void open() {
        helper.open(&context, [this] { ++opened; });
        test::drainUntilIdle(&clock);
    }
    // Answers every call sent so far as the settings window would.
    void answerAll() {
        // Moving the list out first means any call sent while a reply is handled lands in
        // windows.sent for the next round, not in the loop being walked. clear() puts the
        // moved-from list back into a known empty state.
        auto sent = std::move(windows.sent);
        windows.sent.clear();
        for (auto& s : sent) s.done(WindowCallOutcome{QStringLiteral("true"), std::nullopt});
    }
};

}  // namespace

class SettingsWindowHelperTest : public QObject {
    Q_OBJECT
private slots:
    // Only a desktop without global shortcuts adds the member; the window then says so.
    void aDesktopWithoutGlobalShortcutsIsTold() {
        Rig rig;
        rig.shortcuts = false;
        rig.open();
        QCOMPARE(rig.windows.createdArguments.size(), 1);
        const auto object = json::parseObject(json::toStd(rig.windows.createdArguments[0]));
        QVERIFY(object);
        // With true as the default, the check passes only when the member is present and false.
        QCOMPARE(json::readBool(*object, {"globalShortcuts"}, true), false);
        QCOMPARE(json::readString(*object, {"type"}), QStringLiteral("settings"));
    }

    void firstOpenStartsACentredWindowWithTheDevices() {
        Rig rig;
        rig.settings.setSelectedMicDeviceId(QStringLiteral("alsa_input.usb"));
        rig.open();
        // No output id was saved, so savedOutputId is null; each device is listed with "channels":
        // 2.
        QCOMPARE(rig.windows.createdArguments,
                 QStringList{R"({"type":"settings","inputDevices":[{"id":"alsa_input.usb","name":"USB Mic","channels":2}],)"
                             R"("outputDevices":[{"id":"alsa_output.hdmi","name":"HDMI","channels":2}],)"
                             R"("savedInputId":"alsa_input.usb","savedOutputId":null})"});
        QCOMPARE(rig.windows.sentMethods(), (QStringList{ipc::kSetFrameMethod, ipc::kSetTitleMethod, ipc::kShowMethod}));
        QCOMPARE(rig.windows.sent[0].argument, QStringLiteral(R"({"x":720,"y":190,"width":480,"height":700})"));
        QCOMPARE(rig.windows.sent[1].argument, QStringLiteral("Configuración - Overlay"));
        QCOMPARE(rig.opened, 0);  // completes when the window was asked to show
        rig.answerAll();
        QCOMPARE(rig.opened, 1);
        QVERIFY(rig.log.lines.isEmpty());
    }

    // Pressing twice focuses the open window; after it was closed a new one starts.
    void secondOpenFocusesAndAStaleWindowIsReplaced() {
        Rig rig;
        rig.open();
        rig.answerAll();
        // The first window is still listed as open, so this press only sends show to window 1 and
        // launches nothing.
        rig.open();
        QCOMPARE(rig.log.lines, QStringList{"[Settings] Window already open, focusing it"});
        QCOMPARE(rig.windows.sentMethods(), QStringList{ipc::kShowMethod});
        QCOMPARE(rig.windows.sent[0].target, WindowId(1));
        rig.answerAll();
        QCOMPARE(rig.windows.createdArguments.size(), 1);

        rig.windows.open.clear();  // the user closed it, or its process died
        rig.open();
        QCOMPARE(rig.log.lines.last(), QStringLiteral("[Settings] State was stale (window not found), resetting"));
        QCOMPARE(rig.windows.createdArguments.size(), 2);
        QCOMPARE(rig.windows.sent.back().target, WindowId(2));
        rig.answerAll();
        // Three presses, each completing once: 1 + 1 + 1 = 3.
        QCOMPARE(rig.opened, 3);
    }

    void pressesWhileOpeningOpenOneWindow() {
        Rig rig;
        rig.helper.open(&rig.context, [&rig] { ++rig.opened; });
        // Both presses land before the clock is drained, so they share one launch and both
        // callbacks run after its single answer.
        rig.helper.open(&rig.context, [&rig] { ++rig.opened; });
        test::drainUntilIdle(&rig.clock);
        rig.answerAll();
        QCOMPARE(rig.windows.createdArguments.size(), 1);
        QCOMPARE(rig.opened, 2);
    }

    // The window opens without waiting longer than kDeviceWait; lists go along only when
    // they were read, otherwise the settings window reads them itself.
    void devicesGoAlongOnlyWhenRead_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<DeviceEnumeration::Status>("status");
        QTest::addColumn<bool>("listed");
        QTest::newRow("read") << false << DeviceEnumeration::Status::Ok << true;
        QTest::newRow("no sound server") << false << DeviceEnumeration::Status::Failed << false;
        QTest::newRow("sound server silent") << true << DeviceEnumeration::Status::Ok << false;
    }
    void devicesGoAlongOnlyWhenRead() {
        QFETCH(bool, silent);
        QFETCH(DeviceEnumeration::Status, status);
        QFETCH(bool, listed);
        Rig rig;
        rig.system.enumeration.status = status;
        // holdEnumerations leaves the device read unanswered, so only the kDeviceWait timer can
        // let the window open.
        rig.system.holdEnumerations = silent;
        rig.open();
        if (silent) {
            QVERIFY(rig.windows.createdArguments.isEmpty());
            // Advancing the manual clock by exactly kDeviceWait is enough to launch the window
            // without the lists.
            rig.clock.advance(SettingsWindowHelper::kDeviceWait);
            test::drainUntilIdle(&rig.clock);
        }
        QCOMPARE(rig.windows.createdArguments.size(), 1);
        const auto object = json::parseObject(json::toStd(rig.windows.createdArguments[0]));
        QVERIFY(object);
        QCOMPARE(object->contains("inputDevices"), listed);
        QCOMPARE(object->contains("outputDevices"), listed);
        QCOMPARE(json::readString(*object, {"type"}), QStringLiteral("settings"));
    }

    void aWindowThatCannotStartEndsTheOpening() {
        Rig rig;
        rig.windows.launchFails = true;
        rig.open();
        // A failed launch still runs the callback once and logs the failure.
        QCOMPARE(rig.opened, 1);
        QCOMPARE(rig.log.lines, QStringList{"[Settings] Failed to open settings window"});
        rig.windows.launchFails = false;
        // The helper is not left stuck after the failure, and the count of 1 shows the failed
        // launch recorded no arguments.
        rig.open();
        QCOMPARE(rig.windows.createdArguments.size(), 1);
    }
};

QTEST_GUILESS_MAIN(SettingsWindowHelperTest)
#include "tst_settings_window_helper.moc"
