/*
 * Runs one shared set of data-driven checks against both the in-memory and the file-backed
 * preferences store. Each row builds two views of one storage, so writes made through one view can
 * be checked from the other. makePair gives either two memory stores sharing one backing or two
 * file stores on one fresh path, and addKinds adds the "memory" and "file" rows that every *_data
 * slot uses. The tests cover typed round trips, that another view sees writes only after reload,
 * that a stale view's write keeps keys it never saw, and that a failed write still changes the
 * writer's own view.
 */
#include "core/settings/FilePreferencesStore.h"
#include "core/settings/MemoryPreferencesStore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kaleidra;

// Behaviour every PreferencesStore shares, run against each implementation.
class PreferencesStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Counter for makePair's file paths: each file pair gets its own numbered subdirectory of
    // dir_, so rows never read each other's data.
    int files_ = 0;

    struct Pair {
        std::unique_ptr<PreferencesStore> first;   // e.g. the main window's view
        std::unique_ptr<PreferencesStore> second;  // e.g. the settings window's view
    };

    // Builds two views of one storage. For "memory" the second store is built on the first store's
    // backing; for "file" both stores open the same path. Any other kind stops the run through
    // qFatal, so the function never falls off its end.
    Pair makePair(const QString& kind) {
        if (kind == QLatin1String("memory")) {
            auto a = std::make_unique<MemoryPreferencesStore>();
            auto b = std::make_unique<MemoryPreferencesStore>(a->backing());
            return {std::move(a), std::move(b)};
        }
        if (kind == QLatin1String("file")) {
            // The pre-increment makes the first path p1/preferences.json, the next
            // p2/preferences.json, and so on.
            const QString path = dir_.filePath(QStringLiteral("p%1/preferences.json").arg(++files_));
            return {std::make_unique<FilePreferencesStore>(path), std::make_unique<FilePreferencesStore>(path)};
        }
        qFatal("unknown store kind");
    }

    static void addKinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("memory") << QStringLiteral("memory");
        QTest::newRow("file") << QStringLiteral("file");
    }

private slots:
    void typedValuesRoundTrip_data() { addKinds(); }
    void typedValuesRoundTrip() {
        QFETCH(QString, kind);
        auto [a, b] = makePair(kind);
        // A non-ASCII letter, quotes and JSON-like text check that escaping survives storage. An
        // empty QString inside a list and an empty list check that empty values come back as
        // values, not as absent.
        a->setString(QStringLiteral("s"), QStringLiteral("ñandú \"x\""));
        a->setBool(QStringLiteral("b"), false);
        a->setDouble(QStringLiteral("d"), -12.5);
        a->setStringList(QStringLiteral("l"), {QStringLiteral("{\"id\":1}"), QString()});
        a->setStringList(QStringLiteral("empty"), {});

        // b has not read the storage since a wrote, so only this reload brings a's writes into b's
        // view.
        b->reload();
        QCOMPARE(b->getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("ñandú \"x\"")));
        QCOMPARE(b->getBool(QStringLiteral("b")), std::optional<bool>(false));
        QCOMPARE(b->getDouble(QStringLiteral("d")), std::optional<double>(-12.5));
        QCOMPARE(b->getStringList(QStringLiteral("l")),
                 std::optional<QStringList>({QStringLiteral("{\"id\":1}"), QString()}));
        QCOMPARE(b->getStringList(QStringLiteral("empty")), std::optional<QStringList>(QStringList()));
        // Five keys were written, one per typed setter plus the empty list, so keys() counts the
        // empty list as present.
        QCOMPARE(b->keys().size(), 5);

        // A value of another type is no value.
        QCOMPARE(b->getString(QStringLiteral("b")), std::nullopt);
        QCOMPARE(b->getBool(QStringLiteral("s")), std::nullopt);
        QCOMPARE(b->getDouble(QStringLiteral("l")), std::nullopt);
        QCOMPARE(b->getStringList(QStringLiteral("d")), std::nullopt);
        QCOMPARE(b->getString(QStringLiteral("absent")), std::nullopt);
    }

    void otherViewSeesWritesOnlyAfterReload_data() { addKinds(); }
    void otherViewSeesWritesOnlyAfterReload() {
        QFETCH(QString, kind);
        auto [a, b] = makePair(kind);
        a->setString(QStringLiteral("k"), QStringLiteral("1"));
        // The writer sees its own write at once, without reloading.
        QCOMPARE(a->getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(b->getString(QStringLiteral("k")), std::nullopt);
        b->reload();
        QCOMPARE(b->getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("1")));

        a->remove(QStringLiteral("k"));
        // Removal acts like any other write: b keeps the old value until it reloads.
        QCOMPARE(b->getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("1")));
        b->reload();
        QCOMPARE(b->getString(QStringLiteral("k")), std::nullopt);
        QVERIFY(b->keys().isEmpty());
    }

    void writeOfOneKeyKeepsOtherViewsKeys_data() { addKinds(); }
    void writeOfOneKeyKeepsOtherViewsKeys() {
        QFETCH(QString, kind);
        auto [a, b] = makePair(kind);
        // b's cached view is stale (it never saw "fromA"); its write must not undo a's.
        a->setString(QStringLiteral("fromA"), QStringLiteral("a"));
        b->setString(QStringLiteral("fromB"), QStringLiteral("b"));
        // Removing a key that was never stored must also leave a's key in storage.
        b->remove(QStringLiteral("neverThere"));
        // The writer's own cached view changes only for the key it wrote.
        QCOMPARE(b->getString(QStringLiteral("fromA")), std::nullopt);

        // After reloading, a sees both keys. So each write merged only its own key into storage,
        // rather than replacing storage with the writer's cached view.
        a->reload();
        QCOMPARE(a->getString(QStringLiteral("fromA")), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(a->getString(QStringLiteral("fromB")), std::optional<QString>(QStringLiteral("b")));
    }

    void overwriteChangesType_data() { addKinds(); }
    void overwriteChangesType() {
        QFETCH(QString, kind);
        auto [a, b] = makePair(kind);
        a->setString(QStringLiteral("k"), QStringLiteral("x"));
        // A second write under the same key replaces both the value and its type, so the string
        // getter then gives nullopt.
        a->setBool(QStringLiteral("k"), true);
        b->reload();
        QCOMPARE(b->getString(QStringLiteral("k")), std::nullopt);
        QCOMPARE(b->getBool(QStringLiteral("k")), std::optional<bool>(true));
    }

    void failedWriteStillUpdatesOwnView() {
        MemoryPreferencesStore a;
        // With failWrites set on the backing, the value never reaches storage, as the final reload
        // shows. Until that reload, the store's own view still holds the value.
        a.backing()->failWrites = true;
        a.setString(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(a.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        a.reload();
        QCOMPARE(a.getString(QStringLiteral("k")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(PreferencesStoreTest)
#include "tst_preferences_store.moc"
