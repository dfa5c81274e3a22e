/*
 * Exercises a preference store kept as one JSON object in a file; the store caches what it read
 * and shares the file with other processes. A helper program at PREFS_TOOL_PATH plays the other
 * process through its set, get and burst commands. This lets the tests check that writes become
 * visible after reload, that concurrent writers of different keys all survive, and that no lock
 * file is left behind. Other cases check that damaged or unreadable files are not overwritten
 * blindly, that members the store does not understand are carried through writes, and that values
 * read back only as the type they were written with. Each test takes a fresh path, so files never
 * carry over.
 */
#include "core/common/Logger.h"
#include "core/settings/FilePreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString& path, const QByteArray& bytes) {
    // Parent folders are created first because fresh paths are nested under u<n>/Kaleidra/.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A QVERIFY failure here returns only from this helper, not from the calling test.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PREFS_TOOL_PATH), args);
    // A timeout or a non-zero exit gives "<failed>", which no expected output equals; set prints
    // nothing, so a successful set compares equal to an empty string.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("<failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class FilePreferencesStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int n_ = 0;
    // n_ is incremented first, so the first path lies under u1.
    QString freshPath() { return dir_.filePath(QStringLiteral("u%1/Kaleidra/preferences.json").arg(++n_)); }

private slots:
    void initTestCase() {
        // Log output goes to a file in the temporary folder instead of stderr.
        Logger::setPrintToStderr(false);
        Logger::setLogFilePath(dir_.filePath(QStringLiteral("logs.txt")));
    }

    void otherProcessSeesWritesAfterReload() {
        const QString path = freshPath();
        FilePreferencesStore store(path);
        store.setString(QStringLiteral("selected_mic_device_id"), QStringLiteral("mic-1"));
        QCOMPARE(tool({path, QStringLiteral("get"), QStringLiteral("selected_mic_device_id")}),
                 QStringLiteral("mic-1"));

        QCOMPARE(tool({path, QStringLiteral("set"), QStringLiteral("selected_mic_device_id"), QStringLiteral("mic-2")}),
                 QString());
        // The other process's write is not seen until reload, so the cached mic-1 is still
        // returned.
        QCOMPARE(store.getString(QStringLiteral("selected_mic_device_id")),
                 std::optional<QString>(QStringLiteral("mic-1")));
        store.reload();
        QCOMPARE(store.getString(QStringLiteral("selected_mic_device_id")),
                 std::optional<QString>(QStringLiteral("mic-2")));
    }

    void concurrentWritersOfDifferentKeysBothSurvive() {
        const QString path = freshPath();
        FilePreferencesStore store(path);
        store.setBool(QStringLiteral("age_verified_dev"), true);
        // With three writers of 60 keys each plus the flag written first, 3 * 60 + 1 = 181 keys
        // must remain.
        const int perProcess = 60;
        QProcess a, b;
        a.start(QStringLiteral(PREFS_TOOL_PATH), {path, QStringLiteral("burst"), QStringLiteral("a"),
                                                  QString::number(perProcess)});
        b.start(QStringLiteral(PREFS_TOOL_PATH), {path, QStringLiteral("burst"), QStringLiteral("b"),
                                                  QString::number(perProcess)});
        // Meanwhile this process writes too, with a cached view that is always stale.
        for (int i = 0; i < perProcess; ++i) store.setString(QStringLiteral("c%1").arg(i), QString::number(i));
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);

        // Reload reads the file as the writers left it; every key survives only if no write
        // replaced the file with an older view.
        store.reload();
        QCOMPARE(store.keys().size(), 3 * perProcess + 1);
        for (const char* prefix : {"a", "b", "c"}) {
            for (int i = 0; i < perProcess; ++i) {
                const QString key = QLatin1String(prefix) + QString::number(i);
                QCOMPARE(store.getString(key), std::optional<QString>(QString::number(i)));
            }
        }
        QCOMPARE(store.getBool(QStringLiteral("age_verified_dev")), std::optional<bool>(true));
        // No ".lock" file may remain beside the preferences once all writers are done.
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    void damagedFileReadsEmptyAndIsKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"custom_me_actions\": \"[\\\"a\"");
        QTest::newRow("not an object") << QByteArray("[\"a\", \"b\"]");
        // The explicit length is needed because the leading zero byte would otherwise end the data
        // at once; 12 counts the 11 visible bytes plus the literal's trailing zero.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
    }
    void damagedFileReadsEmptyAndIsKept() {
        QFETCH(QByteArray, content);
        const QString path = freshPath();
        writeRaw(path, content);
        FilePreferencesStore store(path);
        // A damaged file reads as no keys rather than as an error.
        QVERIFY(store.keys().isEmpty());
        store.reload();
        QCOMPARE(readAll(path), content);  // reading never rewrites

        store.setString(QStringLiteral("selected_theme_id"), QStringLiteral("torch"));
        // The first write keeps the damaged bytes, unchanged, in a file with ".corrupt" appended,
        // then writes a valid file that a second store can read.
        QCOMPARE(readAll(path + QStringLiteral(".corrupt")), content);
        FilePreferencesStore other(path);
        QCOMPARE(other.getString(QStringLiteral("selected_theme_id")), std::optional<QString>(QStringLiteral("torch")));
    }

    void unreadableFileIsNeverReplaced() {
        const QString path = freshPath();
        // A folder at the file's path exists but cannot be read as the file.
        QVERIFY(QDir().mkpath(path));  // a folder where the file should be: exists, cannot be read
        FilePreferencesStore store(path);
        QVERIFY(store.keys().isEmpty());
        store.setString(QStringLiteral("k"), QStringLiteral("v"));
        // The write leaves the folder in place, yet the value is still served from memory.
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
    }

    void unknownMembersAreKeptAcrossWrites() {
        const QString path = freshPath();
        // "future" is an object and "mixed" a list holding a number, neither of which the getters
        // accept, so only overlay_position_x shows up in keys().
        writeRaw(path, R"({"future": {"x": [1, 2]}, "mixed": ["a", 1], "overlay_position_x": 12})");
        FilePreferencesStore store(path);
        QCOMPARE(store.getDouble(QStringLiteral("overlay_position_x")), std::optional<double>(12.0));
        QCOMPARE(store.getStringList(QStringLiteral("mixed")), std::nullopt);
        QCOMPARE(store.keys(), QStringList{QStringLiteral("overlay_position_x")});

        store.setDouble(QStringLiteral("overlay_position_y"), 40.25);
        store.remove(QStringLiteral("overlay_position_x"));
        // Parsing with no callback and exceptions turned off yields a discarded value on bad
        // input, which then fails is_object.
        const auto written = nlohmann::json::parse(readAll(path).toStdString(), nullptr, false);
        QVERIFY(written.is_object());
        // The three members are future, mixed and overlay_position_y: the removal and the new
        // value both apply while the unknown members stay.
        QCOMPARE(written.size(), size_t(3));
        QVERIFY(written.contains("future") && written["future"]["x"].size() == 2);
        QVERIFY(written.contains("mixed"));
        QCOMPARE(written.value("overlay_position_y", 0.0), 40.25);
    }

    void valuesKeepTheirTypeInTheFile() {
        const QString path = freshPath();
        {
            // Inside this block the first store ends before a second one reads the file back.
            FilePreferencesStore store(path);
            store.setString(QStringLiteral("s"), QStringLiteral("1"));
            store.setBool(QStringLiteral("b"), true);
            store.setDouble(QStringLiteral("d"), 3.0);
            store.setDouble(QStringLiteral("nan"), std::nan(""));
            store.setStringList(QStringLiteral("l"), {QStringLiteral("x")});
        }
        FilePreferencesStore store(path);
        QCOMPARE(store.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("1")));
        // The text "1" is not converted to a number.
        QCOMPARE(store.getDouble(QStringLiteral("s")), std::nullopt);
        QCOMPARE(store.getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(store.getDouble(QStringLiteral("d")), std::optional<double>(3.0));
        // A NaN written as a double reads back as no value.
        QCOMPARE(store.getDouble(QStringLiteral("nan")), std::nullopt);
        QCOMPARE(store.getStringList(QStringLiteral("l")), std::optional<QStringList>(QStringList{QStringLiteral("x")}));
    }
};

QTEST_GUILESS_MAIN(FilePreferencesStoreTest)
#include "tst_file_preferences_store.moc"
