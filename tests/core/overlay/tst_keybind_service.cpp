/*
 * Exercises the keybind service: reading custom bindings stored as JSON in preferences,
 * registering them with a fake global-hotkey backend, turning presses and releases into trigger
 * and edge events, reporting conflicts, and changing a single binding either directly or through a
 * main-window callback. The Rig chains a memory store, SettingsService and KeybindService over
 * FakeGlobalHotkeys, and subscribes to both event streams so tests read plain lists. A test stores
 * JSON with store_ before calling initialize, and after simulated presses calls deliver before
 * reading the lists. It also checks how dispatchKeybind maps action names onto page callbacks,
 * depending on the scene situation.
 */
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/overlay/KeybindDispatch.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "platform/overlay/FakeOverlay.h"

#include <QtTest>

using namespace kaleidra;

namespace {

// Members are built in declaration order, so store exists before settings and settings before
// service. The subscriptions come last because they need both service and context.
struct Rig {
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    FakeGlobalHotkeys hotkeys;
    KeybindService service{settings, &hotkeys};
    QStringList triggered;
    QList<KeybindService::KeyEdge> edges;
    test::LogCapture log;
    QObject context;
    // Both subscriptions are tied to context and append to lists the tests inspect afterwards.
    Subscription t = service.onTrigger().subscribe(&context, [this](const QString& a) { triggered << a; });
    Subscription e = service.onKeyEdge().subscribe(&context, [this](const KeybindService::KeyEdge& k) { edges << k; });

    // Writes raw JSON under the custom-keybinds key. It only has an effect if called before
    // initialize, which reads it.
    void store_(const char* json) { store.setString(prefkeys::kCustomKeybinds, QString::fromUtf8(json)); }
    // Processes pending events. The press test only checks triggered and edges after this call.
    static void deliver() { QCoreApplication::processEvents(); }
};

// One binding in the recorded form, with identifier "hide-1" and Control+Shift. Tests wrap it
// under an action name or parse it alone.
const char* kHideCtrlShiftH = R"({"identifier":"hide-1","key":{"keyId":104},"modifiers":["control","shift"],"scope":"system"})";

}  // namespace

class KeybindServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Stored values and what gets registered: action -> keysym, modifier bits.
    void initializeRegistersStoredBindings_data() {
        QTest::addColumn<QByteArray>("stored");
        // Registrations are keyed by each record's identifier, not by its action name: action
        // "hide" with identifier "h" registers as "h".
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<QList<quint32>>("keysyms");
        QTest::addColumn<QList<uint>>("modifiers");
        // Absent, unparsable and non-object values register nothing. Initialize still returns no
        // error for every row.
        QTest::newRow("absent") << QByteArray() << QStringList{} << QList<quint32>{} << QList<uint>{};
        QTest::newRow("not JSON") << QByteArray("{oops") << QStringList{} << QList<quint32>{} << QList<uint>{};
        QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList{} << QList<quint32>{} << QList<uint>{};
        // One record with an empty key makes the whole map rejected, so the valid "a" record is
        // not registered either.
        QTest::newRow("one bad record hides all")
            << QByteArray(R"({"hide":{"identifier":"a","key":{"keyId":104},"modifiers":["alt"]},"mute":{"identifier":"b","key":{}}})")
            << QStringList{} << QList<quint32>{} << QList<uint>{};
        // A null entry is skipped without affecting its neighbours. The expected keysym and
        // modifier bits are the values the registration must carry.
        QTest::newRow("recorded form, null entry skipped")
            << QByteArray(R"({"mute":null,"hide":{"identifier":"h","key":{"keyId":1114373},"modifiers":["control","alt"],"scope":"system"}})")
            << QStringList{"h"} << QList<quint32>{0xFFC2} << QList<uint>{hotkeymod::kControl | hotkeymod::kAlt};
        // The older form names the key with a keyCode string instead of a key object. Both forms
        // must lead to a registration.
        QTest::newRow("older form by key name")
            << QByteArray(R"({"lock":{"keyCode":"keyL","identifier":"o","scope":"system","modifiers":["shift","meta"]}})")
            << QStringList{"o"} << QList<quint32>{'l'} << QList<uint>{hotkeymod::kShift | hotkeymod::kMeta};
        // Null modifiers register with no modifier bits.
        QTest::newRow("character key, no modifiers")
            << QByteArray(R"({"leave":{"identifier":"n","key":{"keyId":241},"modifiers":null}})")
            << QStringList{"n"} << QList<quint32>{241} << QList<uint>{0u};
    }
    void initializeRegistersStoredBindings() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, identifiers);
        QFETCH(QList<quint32>, keysyms);
        QFETCH(QList<uint>, modifiers);
        Rig rig;
        // A planted stale registration shows that initialize first calls unregisterAll once; the
        // size check below confirms it is gone.
        rig.hotkeys.registered["stale"] = HotkeyChord{};
        if (!stored.isEmpty()) rig.store_(stored.constData());
        // initialize returns an optional error, and an empty one means success.
        QVERIFY(!rig.service.initialize());
        QCOMPARE(rig.hotkeys.unregisterAllCalls, 1);
        QVERIFY(rig.service.initialized());
        QCOMPARE(int(rig.hotkeys.registered.size()), identifiers.size());
        for (int i = 0; i < identifiers.size(); ++i) {
            // at() throws if the identifier was never registered, which fails the row.
            const HotkeyChord chord = rig.hotkeys.registered.at(identifiers[i].toStdString());
            QCOMPARE(chord.x11Keysym, keysyms[i]);
            QCOMPARE(chord.modifiers, modifiers[i]);
        }
        QVERIFY(rig.log.has(QStringLiteral("[KeybindService] Initialized")));
    }

    void pressTriggersActionReleaseOnlyEdges() {
        Rig rig;
        rig.store_((QByteArray(R"({"hide":)") + kHideCtrlShiftH + "}").constData());
        QVERIFY(!rig.service.initialize());
        // press and release return whether the identifier is registered. After removal the same
        // press returns false.
        QVERIFY(rig.hotkeys.press("hide-1"));
        QVERIFY(rig.hotkeys.release("hide-1"));
        Rig::deliver();
        // Only the press triggers the action. The release shows up solely as a second edge, which
        // also carries the action name.
        QCOMPARE(rig.triggered, QStringList{"hide"});
        QCOMPARE(rig.edges.size(), 2);
        QVERIFY(rig.edges[0].edge == HotkeyEdge::Pressed && rig.edges[1].edge == HotkeyEdge::Released);
        QCOMPARE(rig.edges[1].action, QStringLiteral("hide"));
        QVERIFY(rig.log.has(QStringLiteral("[KeybindService] Triggered: hide")));
    }

    // A combination another program holds ends initialisation with an error; the
    // bindings after it stay unregistered.
    void conflictIsReportedNotSwallowed() {
        Rig rig;
        rig.store_(R"({"mute":{"identifier":"m","key":{"keyId":109},"modifiers":["alt"]},)"
                   R"("hide":{"identifier":"h","key":{"keyId":104},"modifiers":["alt"]}})");
        // The taken chord is Alt with every key field set to m, which collides with the Alt
        // binding of "mute".
        HotkeyChord taken;
        taken.modifiers = hotkeymod::kAlt;
        taken.x11Keysym = 'm';
        taken.windowsVk = 'M';
        taken.character = U'm';
        rig.hotkeys.taken.push_back(taken);
        const auto error = rig.service.initialize();
        QVERIFY(error);
        // The error text starts with the action name followed by "conflict". The service then
        // stays uninitialized and nothing is left registered.
        QVERIFY2(error->startsWith(QStringLiteral("mute: conflict")), qPrintable(*error));
        QVERIFY(!rig.service.initialized());
        QVERIFY(rig.hotkeys.registered.empty());
    }

    void updateKeybindInMainWindowRegistersAtOnce() {
        Rig rig;
        QVERIFY(!rig.service.initialize());
        // value() throws if the JSON fails to parse, and ok() reports whether fromJson accepted
        // the record.
        const auto record = HotkeyRecord::fromJson(json::parse(std::string_view(kHideCtrlShiftH)).value());
        QVERIFY(record.ok());
        // With no main-window hook set, updateKeybind registers the chord at once and also saves
        // it to settings.
        rig.service.updateKeybind(QStringLiteral("hide"), record.record);
        QVERIFY(rig.hotkeys.registered.count("hide-1"));
        QVERIFY(rig.settings.getKeybinds().record(QStringLiteral("hide")));
        // nullopt removes both the registration and the saved setting.
        rig.service.updateKeybind(QStringLiteral("hide"), std::nullopt);
        QVERIFY(rig.hotkeys.registered.empty());
        QVERIFY(!rig.settings.getKeybinds().contains(QStringLiteral("hide")));
        QVERIFY(!rig.hotkeys.press("hide-1"));
    }

    void updateKeybindInSettingsWindowAsksMainWindow() {
        Rig rig;
        int requests = 0;
        // Once a main-window hook is installed, updateKeybind hands the change to it instead of
        // registering. The hook here reports an error through done, and the service logs it.
        rig.service.setMainWindowUpdate([&](QObject*, std::function<void(std::optional<QString>)> done) {
            ++requests;
            done(QStringLiteral("no main window"));
        });
        const auto record = HotkeyRecord::fromJson(json::parse(std::string_view(kHideCtrlShiftH)).value());
        rig.service.updateKeybind(QStringLiteral("hide"), record.record);
        QCOMPARE(requests, 1);
        QVERIFY(rig.hotkeys.registered.empty());
        // The setting is saved even though registration was handed off and failed.
        QVERIFY(rig.settings.getKeybinds().record(QStringLiteral("hide")));
        QVERIFY(rig.log.has(QStringLiteral("[KeybindService] Requesting main window update")));
        QVERIFY(rig.log.has(QStringLiteral("[KeybindService] Error invoking update_keybind: no main window")));
    }

    // What each action does on the page, by scene situation.
    void dispatch_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("inScene");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("locked");
        // The calls the targets must record. dispatchKeybind must return true exactly when this
        // list is non-empty.
        QTest::addColumn<QStringList>("done");
        QTest::newRow("mute") << "mute" << false << false << false << QStringList{"mute"};
        QTest::newRow("leave in a scene") << "leave" << true << false << false << QStringList{"leave"};
        // Leaving outside a scene does nothing, even for an owner.
        QTest::newRow("leave outside a scene") << "leave" << false << true << false << QStringList{};
        // Lock toggles the current state: unlocked becomes lock:true and locked becomes
        // lock:false. It only works for the owner inside a scene.
        QTest::newRow("lock by the owner") << "lock" << true << true << false << QStringList{"lock:true"};
        QTest::newRow("unlock by the owner") << "lock" << true << true << true << QStringList{"lock:false"};
        QTest::newRow("lock by a member") << "lock" << true << false << false << QStringList{};
        QTest::newRow("lock outside a scene") << "lock" << false << true << false << QStringList{};
        QTest::newRow("hide") << "hide" << false << false << false << QStringList{"hide"};
        // An unknown action records nothing and returns false.
        QTest::newRow("unknown") << "dance" << true << true << false << QStringList{};
    }
    void dispatch() {
        QFETCH(QString, action);
        QFETCH(bool, inScene);
        QFETCH(bool, owner);
        QFETCH(bool, locked);
        QFETCH(QStringList, done);
        QStringList did;
        // Every target is set, so any call dispatchKeybind makes is recorded in did.
        KeybindTargets t;
        t.toggleMute = [&] { did << "mute"; };
        t.inScene = [&] { return inScene; };
        t.leaveScene = [&] { did << "leave"; };
        t.isSceneOwner = [&] { return owner; };
        t.currentSceneLocked = [&] { return locked; };
        t.setSceneLock = [&](bool lock) { did << (lock ? "lock:true" : "lock:false"); };
        t.toggleCollapsed = [&] { did << "hide"; };
        QCOMPARE(dispatchKeybind(action, t), !done.isEmpty());
        QCOMPARE(did, done);
    }
};

QTEST_GUILESS_MAIN(KeybindServiceTest)
#include "tst_keybind_service.moc"
