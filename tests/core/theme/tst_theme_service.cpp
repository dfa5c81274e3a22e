/*
 * Tests for ThemeService, which keeps the list of built-in and imported themes, tracks the current
 * theme, and saves the selection and the imported themes to a preferences store. initialize()
 * loads the themes and announces the first theme. setTheme(), importTheme() and deleteTheme()
 * change the list or selection and notify through the changed signal and listen() callbacks. A
 * request for an unknown id reloads from the store and retries on the scheduler before falling
 * back to default. ManualScheduler advances time only when told, so the retry timing is
 * deterministic. Stores that share one backing stand in for later runs or for another window.
 */
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/theme/ThemeService.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

namespace {

// Builds the smallest theme JSON the service accepts. The default name is non-ASCII, so it goes
// through fromUtf8 while id and colour are Latin-1.
QString theme(const char* id, const char* name = "Mío", const char* primary = "0xFF00FF00") {
    return QStringLiteral("{\"id\":\"%1\",\"name\":\"%2\",\"colors\":{\"primary\":\"%3\"}}")
        .arg(QLatin1String(id), QString::fromUtf8(name), QLatin1String(primary));
}

// The ids of the service's themes in list order, so tests can compare the whole order at once.
QStringList ids(const ThemeService& service) {
    QStringList out;
    for (const AppTheme& t : service.themes()) out << t.id();
    return out;
}

// Built-in ids in the order the service lists them. Imported themes always follow these.
const QStringList kBuiltIn{QStringLiteral("default"),          QStringLiteral("lollipop_lullaby"),
                           QStringLiteral("torch"),            QStringLiteral("neon_cyberpunk"),
                           QStringLiteral("midnight_void"),    QStringLiteral("sunset_boulevard"),
                           QStringLiteral("forest_adventure"), QStringLiteral("ocean_breeze"),
                           QStringLiteral("deep_space"), QStringLiteral("high_contrast")};

}  // namespace

class ThemeServiceTest : public QObject {
    Q_OBJECT

    test::ScratchLogFile logFile_;
    // Collects the lines sent to the logger so that tests can assert on exact log output.
    test::LogCapture log_;

private slots:
    // Qt Test calls init() before every test function, so the log counts below see only the
    // current test.
    void init() { log_.clear(); }

    void startsWithBuiltInsAndDefault() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService service(&store, scheduler);
        // The spy is attached before initialize(), so the initial announcement is counted as one
        // change.
        QSignalSpy changed(&service, &ThemeService::changed);
        service.initialize();
        QCOMPARE(ids(service), kBuiltIn);
        QCOMPARE(service.currentTheme().id(), QStringLiteral("default"));
        QCOMPARE(changed.count(), 1);
        // Reading preferences must not write a default selection back to the store.
        QVERIFY(store.keys().isEmpty());  // loading writes nothing
    }

    void selectionPersistsAcrossRuns() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        {
            ThemeService first(&store, scheduler);
            first.initialize();
            first.setTheme(QStringLiteral("torch"));
            QCOMPARE(first.currentTheme().name(), QStringLiteral("TORCH"));
        }
        QCOMPARE(store.getString(prefkeys::kSelectedThemeId), std::optional<QString>(QStringLiteral("torch")));
        // A new store over the same backing simulates the next launch of the program.
        MemoryPreferencesStore nextRun(store.backing());
        ThemeService second(&nextRun, scheduler);
        second.initialize();
        QCOMPARE(second.currentTheme().id(), QStringLiteral("torch"));
        // torch's CNP colour must come through the reloaded selection.
        QCOMPARE(second.teamColor(QStringLiteral("CNP")).rgba(), QRgb(0xFF0000FF));

        // Selecting without saving leaves the stored choice alone.
        second.setTheme(QStringLiteral("deep_space"), false);
        QCOMPARE(second.currentTheme().id(), QStringLiteral("deep_space"));
        QCOMPARE(store.getString(prefkeys::kSelectedThemeId), std::optional<QString>(QStringLiteral("torch")));
    }

    void storedSelectionOfMissingThemeFallsBackSilently() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        // Unlike setTheme() with an unknown id, a stale stored id falls back to default at once:
        // nothing is logged and no retry is scheduled.
        store.setString(prefkeys::kSelectedThemeId, QStringLiteral("gone"));
        ThemeService service(&store, scheduler);
        service.initialize();
        QCOMPARE(service.currentTheme().id(), QStringLiteral("default"));
        QVERIFY(log_.lines.isEmpty());
        QCOMPARE(scheduler.pendingCount(), 0);
    }

    void storedThemesAreReadLeniently() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        // Six entries are stored: an unparsable one and an id-less one (the two logged errors), a
        // copy of a built-in id, a duplicate id, and two good ones. The built-in copy and the
        // duplicate are dropped without a log line, and the first "mine" wins.
        store.setStringList(prefkeys::kCustomThemesJson,
                            {theme("mine", "First"), QStringLiteral("{\"id\":"), theme("torch", "Fake torch"),
                             theme("mine", "Second"), QStringLiteral("{\"name\":\"no id\"}"), theme("other")});
        store.setString(prefkeys::kSelectedThemeId, QStringLiteral("mine"));
        ThemeService service(&store, scheduler);
        service.initialize();
        QCOMPARE(ids(service), kBuiltIn + (QStringList{QStringLiteral("mine"), QStringLiteral("other")}));
        QCOMPARE(service.currentTheme().name(), QStringLiteral("First"));
        // The stored "Fake torch" did not replace the built-in torch.
        QCOMPARE(service.themes()[2].name(), QStringLiteral("TORCH"));
        QCOMPARE(log_.startingWith(QStringLiteral("Error loading custom theme: ")).size(), 2);
    }

    void importRefusals_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        // A valid theme whose id belongs to a built-in is refused, the same way malformed text is.
        QTest::newRow("built-in id") << theme("torch")
                                     << QStringLiteral("Invalid theme JSON: Cannot overwrite built-in theme torch");
        QTest::newRow("default id") << theme("default")
                                    << QStringLiteral("Invalid theme JSON: Cannot overwrite built-in theme default");
        QTest::newRow("not JSON") << QStringLiteral("{\"id\": \"x\",") << QStringLiteral("Invalid theme JSON: ");
        QTest::newRow("no name") << QStringLiteral("{\"id\": \"x\"}") << QStringLiteral("Invalid theme JSON: ");
        QTest::newRow("empty text") << QString() << QStringLiteral("Invalid theme JSON: ");
    }
    void importRefusals() {
        QFETCH(QString, json);
        QFETCH(QString, error);
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService service(&store, scheduler);
        service.initialize();
        // A non-default theme is selected first, so the test can show that a refused import leaves
        // the selection untouched.
        service.setTheme(QStringLiteral("ocean_breeze"));
        QSignalSpy changed(&service, &ThemeService::changed);
        const auto result = service.importTheme(json);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
        // Every refusal must explain itself beyond the common prefix.
        QVERIFY(result.error.size() > QStringLiteral("Invalid theme JSON: ").size());
        QCOMPARE(ids(service), kBuiltIn);
        QCOMPARE(service.currentTheme().id(), QStringLiteral("ocean_breeze"));
        QCOMPARE(changed.count(), 0);
        // The custom-theme key must stay absent, not even written as an empty list.
        QCOMPARE(store.getStringList(prefkeys::kCustomThemesJson), std::nullopt);
    }

    void reimportReplacesAndMovesToTheEnd() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService service(&store, scheduler);
        service.initialize();
        // Each successful import also selects the imported theme and saves that choice.
        QVERIFY(service.importTheme(theme("a", "A one")).ok);
        QVERIFY(service.importTheme(theme("b", "B")).ok);
        QCOMPARE(service.currentTheme().id(), QStringLiteral("b"));
        // Importing an existing id replaces that theme and moves it to the end of the list: b, a
        // rather than a, b.
        QVERIFY(service.importTheme(theme("a", "A two", "#123456")).ok);

        QCOMPARE(ids(service), kBuiltIn + (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(service.currentTheme().name(), QStringLiteral("A two"));
        QCOMPARE(service.currentTheme().primary().rgba(), QRgb(0xFF123456));
        QCOMPARE(store.getString(prefkeys::kSelectedThemeId), std::optional<QString>(QStringLiteral("a")));
        // Themes are saved in their written form, so "#123456" is stored as "0xFF123456".
        QCOMPARE(store.getStringList(prefkeys::kCustomThemesJson),
                 std::optional<QStringList>(QStringList{
                     QStringLiteral(R"({"id":"b","name":"B","colors":{"primary":"0xFF00FF00"}})"),
                     QStringLiteral(R"({"id":"a","name":"A two","colors":{"primary":"0xFF123456"}})")}));
    }

    void deleteTheme_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("currentAfter");
        QTest::addColumn<QStringList>("storedAfter");
        // Deleting the current imported theme falls back to default. Deleting another theme keeps
        // the selection. Deleting a built-in does nothing.
        QTest::newRow("current imported theme") << QStringLiteral("b") << QStringLiteral("b") << QStringLiteral("default")
                                                << QStringList{QStringLiteral("a")};
        QTest::newRow("another imported theme") << QStringLiteral("b") << QStringLiteral("a") << QStringLiteral("b")
                                                << QStringList{QStringLiteral("b")};
        QTest::newRow("built-in theme is kept") << QStringLiteral("torch") << QStringLiteral("torch")
                                                << QStringLiteral("torch")
                                                << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    }
    void deleteTheme() {
        QFETCH(QString, current);
        QFETCH(QString, deleted);
        QFETCH(QString, currentAfter);
        QFETCH(QStringList, storedAfter);
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService service(&store, scheduler);
        service.initialize();
        QVERIFY(service.importTheme(theme("a")).ok);
        QVERIFY(service.importTheme(theme("b")).ok);
        service.setTheme(current);
        QSignalSpy changed(&service, &ThemeService::changed);

        service.deleteTheme(deleted);
        QCOMPARE(service.currentTheme().id(), currentAfter);
        QCOMPARE(ids(service), kBuiltIn + storedAfter);
        // A refused built-in deletion emits no change.
        QCOMPARE(changed.count(), ThemeService::isBuiltIn(deleted) ? 0 : 1);
        // The resulting selection is saved in every row, including the fallback to default.
        QCOMPARE(store.getString(prefkeys::kSelectedThemeId), std::optional<QString>(currentAfter));
        // Reloading from the same backing confirms that the deletion was written out.
        MemoryPreferencesStore nextRun(store.backing());
        ThemeService reloaded(&nextRun, scheduler);
        reloaded.initialize();
        QCOMPARE(ids(reloaded), kBuiltIn + storedAfter);
        QCOMPARE(reloaded.currentTheme().id(), currentAfter);
    }

    void unknownThemeIsSearchedThreeTimesThenDefault() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService service(&store, scheduler);
        service.initialize();
        service.setTheme(QStringLiteral("torch"));
        QSignalSpy changed(&service, &ThemeService::changed);

        // An unknown id keeps the current theme and emits nothing while the search runs.
        service.setTheme(QStringLiteral("ghost"));
        QCOMPARE(service.currentTheme().id(), QStringLiteral("torch"));  // unchanged while searching
        QCOMPARE(changed.count(), 0);
        // The first failed search logs retry 1/3 at once. By 199 ms only that line exists, and
        // within 400 ms in all the third search has failed.
        scheduler.advance(199ms);
        QCOMPARE(log_.startingWith(QStringLiteral("[ThemeService] Theme ghost not found, retrying")).size(), 1);
        scheduler.advance(201ms);
        QCOMPARE(service.currentTheme().id(), QStringLiteral("default"));
        QCOMPARE(changed.count(), 1);
        // Three searches, but only two retry lines: the fallback after the last failed search is
        // not logged.
        QCOMPARE(log_.lines, (QStringList{
                           QStringLiteral("[ThemeService] Theme ghost not found in memory. Reloading from disk..."),
                           QStringLiteral("[ThemeService] Theme ghost not found, retrying (1/3)..."),
                           QStringLiteral("[ThemeService] Theme ghost not found, retrying (2/3)...")}));
        // The fallback to default is saved as the selection, and no timer is left pending.
        QCOMPARE(store.getString(prefkeys::kSelectedThemeId), std::optional<QString>(QStringLiteral("default")));
        QCOMPARE(scheduler.pendingCount(), 0);
    }

    // The settings window imports a theme and tells the main window, whose
    // theme list does not hold it yet.
    void themeImportedByTheOtherWindowIsFoundOnRetry() {
        // Two stores over one backing stand for the main and settings windows sharing one set of
        // preferences.
        ManualScheduler scheduler;
        MemoryPreferencesStore mainStore;
        MemoryPreferencesStore settingsStore(mainStore.backing());
        ThemeService mainWindow(&mainStore, scheduler);
        ThemeService settingsWindow(&settingsStore, scheduler);
        mainWindow.initialize();
        settingsWindow.initialize();

        // The request comes before the theme exists. The import in the other window writes it to
        // the shared store, and the retry at 200 ms reloads it and finds it on attempt 2.
        mainWindow.setTheme(QStringLiteral("late"), false);
        QVERIFY(settingsWindow.importTheme(theme("late", "Tardío")).ok);
        scheduler.advance(200ms);
        QCOMPARE(mainWindow.currentTheme().name(), QStringLiteral("Tardío"));
        QVERIFY(log_.has(QStringLiteral("[ThemeService] Found theme late after 2 attempts")));
        // The found theme is appended to the main window's own list.
        QCOMPARE(mainWindow.themes().last().id(), QStringLiteral("late"));

        // Present at once: found on the first search, no wait.
        mainWindow.setTheme(QStringLiteral("default"), false);
        QVERIFY(settingsWindow.importTheme(theme("early")).ok);
        // Each search reloads from the store first, so a theme saved by the other window is found
        // on attempt 1 with no timer.
        mainWindow.setTheme(QStringLiteral("early"), false);
        QCOMPARE(mainWindow.currentTheme().id(), QStringLiteral("early"));
        QVERIFY(log_.has(QStringLiteral("[ThemeService] Found theme early after 1 attempts")));
        QCOMPARE(scheduler.pendingCount(), 0);
    }

    void newerSelectionCancelsAPendingSearch() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService service(&store, scheduler);
        service.initialize();
        // The second call must cancel the retry timer the first one set. Otherwise the failed
        // search could later reset the selection to default.
        service.setTheme(QStringLiteral("ghost"));
        service.setTheme(QStringLiteral("midnight_void"));
        scheduler.advance(1s);
        QCOMPARE(service.currentTheme().id(), QStringLiteral("midnight_void"));
        QCOMPARE(store.getString(prefkeys::kSelectedThemeId), std::optional<QString>(QStringLiteral("midnight_void")));
        // Only the retry line logged before the second call appears; the cancelled search never
        // runs again.
        QCOMPARE(log_.startingWith(QStringLiteral("[ThemeService] Theme ghost not found, retrying")).size(), 1);
    }

    void listenersHearEveryChangeUntilCancelled() {
        ManualScheduler scheduler;
        // A null store is allowed: the service offers only the built-ins and saves nothing.
        ThemeService service(nullptr, scheduler);  // no store: built-ins, nothing saved
        int calls = 0;
        QString seen;
        QObject context;
        // The listener is registered before initialize(), so it hears the initial announcement
        // too. initialize(), setTheme() and importTheme() make three calls, and the current theme
        // is already updated when each call runs.
        Subscription sub = service.listen(&context, [&] {
            ++calls;
            seen = service.currentTheme().id();
        });
        service.initialize();
        service.setTheme(QStringLiteral("torch"));
        QVERIFY(service.importTheme(theme("mine")).ok);
        QCOMPARE(calls, 3);
        QCOMPARE(seen, QStringLiteral("mine"));
        // After cancel() the listener is not called, even though the selection still changes.
        sub.cancel();
        service.setTheme(QStringLiteral("default"));
        QCOMPARE(calls, 3);
    }
};

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(ThemeServiceTest)
#include "tst_theme_service.moc"
