/*
 * Checks SettingsService against memory stores: how it reads and writes the action lists, the
 * keybinds object, the overlay position, the device choices and the relay flag, and when it
 * reloads. Most tests write through a second store on the same backing, standing for another
 * window, so a value reaches the service only if the service reloads before reading.
 * RecordingStore logs the keys of double and string writes so write order can be checked.
 * keybindsText builds keybinds JSON objects from action names and raw record text, in the given
 * order. The last test checks that a service with no store gives defaults and ignores writes.
 */
#include "core/common/Logger.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"

#include <QtTest>

using namespace kaleidra;

namespace {

// Remembers the order of writes.
class RecordingStore : public MemoryPreferencesStore {
public:
    using MemoryPreferencesStore::MemoryPreferencesStore;
    // Keys passed to setDouble and setString, in call order; other setters are not recorded.
    QStringList writes;
    // Incremented by each reload call before the base store reloads.
    int reloads = 0;
    void reload() override {
        ++reloads;
        MemoryPreferencesStore::reload();
    }
    // Each override records the key first and then forwards the call to the base store.
    void setDouble(const QString& key, double value) override {
        writes << key;
        MemoryPreferencesStore::setDouble(key, value);
    }
    void setString(const QString& key, const QString& value) override {
        writes << key;
        MemoryPreferencesStore::setString(key, value);
    }
};

// Keybind records in stored JSON form, used as members of the keybinds objects below. readKeybinds
// expects their labels to be "Ctrl + F5" and "Alt + H", and setKeybind writes kHideH.
const char* kMuteF5 = R"({"identifier":"m","key":{"keyId":1114373},"modifiers":["control"],"scope":"system"})";
const char* kHideH = R"({"identifier":"h","key":{"keyId":104},"modifiers":["alt"],"scope":"system"})";

// Joins "action":record pairs into one JSON object in the given order. Records are inserted as raw
// text, so "null" or "5" become a JSON null or a number; for example {{"lock","null"}} gives
// {"lock":null}.
QString keybindsText(std::initializer_list<std::pair<const char*, const char*>> members) {
    QStringList parts;
    for (const auto& [action, record] : members) {
        parts << QStringLiteral("\"%1\":%2").arg(QLatin1String(action), QString::fromUtf8(record));
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

}  // namespace

class SettingsServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests, so no test's log output goes to stderr.
    void initTestCase() { Logger::setPrintToStderr(false); }

    // Rows for the me and do lists. A missing or empty value falls back to the three defaults, a
    // saved "[]" stays an empty list, and text that is not a JSON array also gives the defaults.
    void actionLists_data() {
        QTest::addColumn<bool>("me");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("expected");
        const QStringList meDefaults{QStringLiteral("se levanta"), QStringLiteral("se acuesta"),
                                     QStringLiteral("mira alrededor")};
        const QStringList doDefaults{QStringLiteral("se vería un charco de sangre"),
                                     QStringLiteral("se escucharía ruido"),
                                     QStringLiteral("se podría notar un olor extraño")};
        using S = std::optional<QString>;
        QTest::newRow("me absent") << true << S() << meDefaults;
        QTest::newRow("me empty text") << true << S(QString()) << meDefaults;
        QTest::newRow("me saved empty list") << true << S(QStringLiteral("[]")) << QStringList();
        QTest::newRow("do object") << false << S(QStringLiteral("{}")) << doDefaults;
        QTest::newRow("do not json") << false << S(QStringLiteral("[\"a\"")) << doDefaults;
        // Array items that are not strings become text: 7 gives "7", true gives "true", null gives
        // an empty QString and 2.5 gives "2.5". Escaped quotes come back unescaped.
        QTest::newRow("do text forms") << false << S(QStringLiteral("[\"saca \\\"algo\\\"\", 7, true, null, 2.5]"))
                                       << QStringList{QStringLiteral("saca \"algo\""), QStringLiteral("7"),
                                                      QStringLiteral("true"), QString(), QStringLiteral("2.5")};
    }
    void actionLists() {
        QFETCH(bool, me);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, expected);
        MemoryPreferencesStore other;
        // store shares other's backing, so the service sees other's write only if it reloads
        // before reading.
        MemoryPreferencesStore store(other.backing());
        SettingsService service(&store);
        // Written by the other window: only a reload shows it.
        if (stored) other.setString(me ? prefkeys::kCustomMeActions : prefkeys::kCustomDoActions, *stored);
        // This passing shows that both list getters reload before they read.
        QCOMPARE(me ? service.getMeActions() : service.getDoActions(), expected);
    }

    void actionListsRoundTrip() {
        MemoryPreferencesStore store;
        SettingsService service(&store);
        // The list is stored as JSON array text; the expected string shows the quotes escaped and
        // the non-ASCII letter kept as it is.
        service.setMeActions({QStringLiteral("saluda \"con\" la mano"), QStringLiteral("ñ")});
        // An empty list is stored as "[]", and it reads back as empty rather than as the defaults.
        service.setDoActions({});
        QCOMPARE(store.getString(prefkeys::kCustomMeActions),
                 std::optional<QString>(QStringLiteral("[\"saluda \\\"con\\\" la mano\",\"ñ\"]")));
        QCOMPARE(store.getString(prefkeys::kCustomDoActions), std::optional<QString>(QStringLiteral("[]")));
        QCOMPARE(service.getMeActions(), (QStringList{QStringLiteral("saluda \"con\" la mano"), QStringLiteral("ñ")}));
        QCOMPARE(service.getDoActions(), QStringList());
        // The defaults come back as a fresh copy each time.
        MemoryPreferencesStore empty;
        SettingsService fresh(&empty);
        // Changing the returned copy must not touch the defaults: the next call still gives three
        // entries.
        QStringList defaults = fresh.getMeActions();
        defaults.append(QStringLiteral("x"));
        QCOMPARE(fresh.getMeActions().size(), 3);
    }

    // Stored value -> "action=label" entries in stored order ("action=" for null).
    void readKeybinds_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("expected");
        using S = std::optional<QString>;
        // Any value that cannot be read as a whole JSON object gives no entries at all.
        QTest::newRow("absent") << S() << QStringList();
        QTest::newRow("empty text") << S(QString()) << QStringList();
        QTest::newRow("not json") << S(QStringLiteral("{\"mute\":")) << QStringList();
        QTest::newRow("not an object") << S(QStringLiteral("[]")) << QStringList();
        QTest::newRow("null member") << S(QStringLiteral(R"({"mute":null})")) << QStringList{QStringLiteral("mute=")};
        // Entries keep the stored order (hide, mute, lock) and are not sorted.
        QTest::newRow("stored order") << S(keybindsText({{"hide", kHideH}, {"mute", kMuteF5}, {"lock", "null"}}))
                                      << QStringList{QStringLiteral("hide=Alt + H"), QStringLiteral("mute=Ctrl + F5"),
                                                     QStringLiteral("lock=")};
        // The row name calls this record's key unknown. One unreadable member empties the whole
        // result, not just its own entry.
        QTest::newRow("one unknown key hides all")
            << S(keybindsText({{"mute", kMuteF5}, {"hide", R"({"identifier":"x","key":{"keyId":1179647}})"}}))
            << QStringList();
        // A number where a record or null belongs also empties the whole result.
        QTest::newRow("one member of the wrong type hides all")
            << S(keybindsText({{"mute", kMuteF5}, {"leave", "5"}})) << QStringList();
    }
    void readKeybinds() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, expected);
        MemoryPreferencesStore other;
        MemoryPreferencesStore store(other.backing());
        if (stored) other.setString(prefkeys::kCustomKeybinds, *stored);
        SettingsService service(&store);
        QStringList got;
        // The record is optional: a null member has none and prints as "action=".
        for (const auto& [action, record] : service.getKeybinds().entries()) {
            got << action + QLatin1Char('=') + (record ? record->label() : QString());
        }
        QCOMPARE(got, expected);
    }

    void setKeybind_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QString>("written");
        using S = std::optional<QString>;
        // Clearing an action removes its member instead of writing null, so an object holding only
        // a null member becomes {}.
        QTest::newRow("clearing a null member leaves an empty object")
            << S(QStringLiteral(R"({"mute":null})")) << QStringLiteral("mute") << false << QStringLiteral("{}");
        QTest::newRow("clearing removes only that action")
            << S(keybindsText({{"mute", kMuteF5}, {"hide", kHideH}})) << QStringLiteral("mute") << false
            << keybindsText({{"hide", kHideH}});
        QTest::newRow("new action is appended")
            << S(keybindsText({{"mute", kMuteF5}})) << QStringLiteral("hide") << true
            << keybindsText({{"mute", kMuteF5}, {"hide", kHideH}});
        // hide starts with the mute record. Replacing it keeps hide first and mute's null second.
        QTest::newRow("replacing keeps the position")
            << S(keybindsText({{"hide", kMuteF5}, {"mute", "null"}})) << QStringLiteral("hide") << true
            << keybindsText({{"hide", kHideH}, {"mute", "null"}});
        QTest::newRow("nothing stored") << S() << QStringLiteral("hide") << true << keybindsText({{"hide", kHideH}});
    }
    void setKeybind() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, action);
        QFETCH(bool, withRecord);
        QFETCH(QString, written);
        MemoryPreferencesStore other;
        MemoryPreferencesStore store(other.backing());
        if (stored) other.setString(prefkeys::kCustomKeybinds, *stored);
        SettingsService service(&store);
        std::optional<HotkeyRecord> record;
        // The record is parsed from kHideH, so the expected text can be built with keybindsText
        // from the same constant.
        if (withRecord) record = HotkeyRecord::fromJson(json::parse(std::string_view(kHideH)).value()).record;
        service.setKeybind(action, record);
        // The service wrote through store; other has to reload to see the write.
        other.reload();
        QCOMPARE(other.getString(prefkeys::kCustomKeybinds), std::optional<QString>(written));
    }

    void overlayPositionWritesXThenY() {
        RecordingStore store;
        SettingsService service(&store);
        service.setOverlayPosition(12.5, -300);
        // X is written before Y. The fresh view below shows that both values reached the shared
        // backing.
        QCOMPARE(store.writes, (QStringList{prefkeys::kOverlayPositionX, prefkeys::kOverlayPositionY}));
        // A new store on the same backing reads what reached storage, not what RecordingStore has
        // cached.
        MemoryPreferencesStore view(store.backing());
        QCOMPARE(view.getDouble(prefkeys::kOverlayPositionX), std::optional<double>(12.5));
        QCOMPARE(view.getDouble(prefkeys::kOverlayPositionY), std::optional<double>(-300));
    }

    // The main window sees the settings window's device choice on its next
    // asynchronous operation, not through an immediate getter before that.
    void immediateGettersServeTheLastReload() {
        // Two services on one backing stand for the main window and the settings window.
        MemoryPreferencesStore mainStore;
        MemoryPreferencesStore settingsStore(mainStore.backing());
        SettingsService mainWindow(&mainStore);
        SettingsService settingsWindow(&settingsStore);

        settingsWindow.setSelectedMicDeviceId(QStringLiteral("mic-7"));
        settingsWindow.setSelectedMicDeviceName(QStringLiteral("USB Mic"));
        // The main window's immediate getter still serves its last reload, so the new id is not
        // visible yet.
        QCOMPARE(mainWindow.getSelectedMicDeviceId(), std::nullopt);
        QCOMPARE(mainWindow.getForceRelay(), false);  // any asynchronous operation reloads
        // After getForceRelay's reload, both device values written by the settings window are
        // visible.
        QCOMPARE(mainWindow.getSelectedMicDeviceId(), std::optional<QString>(QStringLiteral("mic-7")));
        QCOMPARE(mainWindow.getSelectedMicDeviceName(), std::optional<QString>(QStringLiteral("USB Mic")));

        settingsWindow.setSelectedOutputDeviceId(QStringLiteral("out-1"));
        mainWindow.setSelectedOutputDeviceName(QStringLiteral("Cascos"));  // a write reloads first
        // The output id from the settings window shows up because the main window's own name write
        // reloaded first.
        QCOMPARE(mainWindow.getSelectedOutputDeviceId(), std::optional<QString>(QStringLiteral("out-1")));

        // No value removes the key.
        settingsWindow.setSelectedMicDeviceId(std::nullopt);
        // The removal stays unseen until getMeActions reloads.
        QCOMPARE(mainWindow.getSelectedMicDeviceId(), std::optional<QString>(QStringLiteral("mic-7")));
        mainWindow.getMeActions();
        QCOMPARE(mainWindow.getSelectedMicDeviceId(), std::nullopt);
        // nullopt removed the key from storage rather than storing an empty value.
        QVERIFY(!mainStore.keys().contains(prefkeys::kSelectedMicDeviceId));
    }

    void forceRelay_data() {
        QTest::addColumn<int>("stored");  // 0 absent, 1 true, 2 false, 3 the text "true"
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << 0 << false;
        QTest::newRow("true") << 1 << true;
        QTest::newRow("false") << 2 << false;
        // A string "true" under the flag's key does not count as true.
        QTest::newRow("text, not a boolean") << 3 << false;
    }
    void forceRelay() {
        QFETCH(int, stored);
        QFETCH(bool, expected);
        MemoryPreferencesStore other;
        MemoryPreferencesStore store(other.backing());
        // Codes 1 and 2 store a real boolean, code 3 stores text, and code 0 stores nothing.
        if (stored == 1 || stored == 2) other.setBool(prefkeys::kForceRelay, stored == 1);
        if (stored == 3) other.setString(prefkeys::kForceRelay, QStringLiteral("true"));
        SettingsService service(&store);
        QCOMPARE(service.getForceRelay(), expected);
    }

    void withoutStoreGettersGiveDefaultsAndSettersDoNothing() {
        // With a null store, every getter must fall back to its default and every setter must
        // return without effect.
        SettingsService service(nullptr);
        QCOMPARE(service.getForceRelay(), false);
        QCOMPARE(service.getSelectedOutputDeviceName(), std::nullopt);
        QCOMPARE(service.getDoActions(), SettingsService::defaultDoActions());
        QVERIFY(service.getKeybinds().isEmpty());
        service.setMeActions({QStringLiteral("x")});
        service.setKeybind(QStringLiteral("mute"), std::nullopt);
        service.setOverlayPosition(1, 2);
        service.setSelectedMicDeviceId(QStringLiteral("m"));
        // The earlier setMeActions had no effect, so the defaults come back.
        QCOMPARE(service.getMeActions(), SettingsService::defaultMeActions());
    }
};

QTEST_GUILESS_MAIN(SettingsServiceTest)
#include "tst_settings_service.moc"
