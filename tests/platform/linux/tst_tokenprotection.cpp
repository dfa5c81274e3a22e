// Token protection on Linux: the secretbox protector, its per-user key (here in the
// key file, as on a machine without Secret Service), and the preferences file.

#include "LogCapture.h"

#include "core/account/SessionService.h"
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/FilePreferencesStore.h"
#include "platform/deeplink/RelayDeepLinkSource.h"
#include "platform/linux/SodiumDataProtector.h"
#include "platform/linux/TokenKeyStore.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kaleidra;
using namespace kaleidra::test;

namespace {

// Runs the store's asynchronous fetch and waits for its callback. The outer optional records
// whether the callback ran; the inner one is the key it passed, which may be absent. QTRY_VERIFY
// returns on failure, which only compiles in a void function, so it sits in a lambda; after a
// timeout the lambda returns, the test is already marked failed, and value_or yields no key.
std::optional<QByteArray> fetchKey(TokenKeyStore& store) {
    std::optional<std::optional<QByteArray>> out;
    store.fetch(nullptr, [&](std::optional<QByteArray> key) { out = key; });
    [&] { QTRY_VERIFY(out.has_value()); }();
    return out.value_or(std::nullopt);
}

// Permission bits of the path, or 0 when stat fails. Masking with 0777 drops the file-type bits,
// so a regular file with st_mode 0100600 gives 0600, which the tests compare directly.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

}  // namespace

// All tests share one temporary directory, but each gives its store its own subdirectory ("keys",
// "damaged", "roundtrip", "mine", "session"), so no test finds a key file that another test wrote.
class TokenProtectionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Passed as the service name to every TokenKeyStore the tests make.
    const QString service = QStringLiteral("KaleidraTest");

    // Same wait-in-a-lambda pattern as fetchKey; if the callback never runs, a default Unprotected
    // comes back and the test has already failed.
    DataProtector::Unprotected unprotect(DataProtector& protector, const QString& stored) {
        std::optional<DataProtector::Unprotected> out;
        protector.unprotect(stored, nullptr, [&](DataProtector::Unprotected r) { out = r; });
        [&] { QTRY_VERIFY(out.has_value()); }();
        return out.value_or(DataProtector::Unprotected{});
    }
    // The outer optional means the callback ran; the inner one is the protected string, absent
    // when protecting failed.
    std::optional<QString> protect(DataProtector& protector, const QByteArray& plain) {
        std::optional<std::optional<QString>> out;
        protector.protect(plain, nullptr, [&](std::optional<QString> s) { out = s; });
        [&] { QTRY_VERIFY(out.has_value()); }();
        return out.value_or(std::nullopt);
    }

private slots:
    void keyFileWithoutSecretService() {
        LogCapture log;
        const QString keys = dir.filePath("keys");
        TokenKeyStore store(service, keys);
        const auto key = fetchKey(store);
        QVERIFY(key);
        // The key has exactly kKeyBytes bytes, and the file that holds it is readable and writable
        // by its owner alone.
        QCOMPARE(key->size(), TokenKeyStore::kKeyBytes);
        QCOMPARE(modeOf(store.keyFilePath()), mode_t(0600));
        // One captured line announces the file-based key, and one names the key file's path.
        QCOMPARE(log.holding("[DataProtector] Token key kept in a file only this user can read: ").size(), 1);
        QVERIFY(log.holding(store.keyFilePath()).size() == 1);

        QCOMPARE(fetchKey(store), key);  // kept in memory: no second line
        QCOMPARE(log.holding("[DataProtector]").size(), 1);

        // A second store over the same directory stands for the next run of the app: it must read
        // the same key back from the file rather than make a new one.
        TokenKeyStore nextRun(service, keys);
        QCOMPARE(fetchKey(nextRun), key);
    }

    void damagedKeyFileIsReplaced() {
        const QString keys = dir.filePath("damaged");
        // A five-byte file where the key belongs, too short to be a key.
        QDir().mkpath(keys);
        QFile file(keys + "/token.key");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("short");
        file.close();
        TokenKeyStore store(service, keys);
        const auto key = fetchKey(store);
        QVERIFY(key);
        // The store wrote a full-length key over the damaged file and kept it at mode 0600.
        QCOMPARE(QFileInfo(store.keyFilePath()).size(), qint64(TokenKeyStore::kKeyBytes));
        QCOMPARE(modeOf(store.keyFilePath()), mode_t(0600));
    }

    void sealedBoxRoundTrip() {
        TokenKeyStore store(service, dir.filePath("roundtrip"));
        SodiumDataProtector protector(&store);
        const QByteArray token = "tok-abc.DEF_123";
        const auto first = protect(protector, token);
        const auto second = protect(protector, token);
        QVERIFY(first && second);
        QVERIFY(*first != *second);  // fresh nonce each time
        // The stored form must not show any of the token's text.
        QVERIFY(!first->contains("tok"));
        // Opening the first box returns the exact bytes with status Ok.
        const auto back = unprotect(protector, *first);
        QCOMPARE(back.status, DataProtector::Unprotected::Status::Ok);
        QCOMPARE(back.plain, token);
    }

    // Every row must come back as NotProtected, never as a decrypted value. The last two rows are
    // built inside the test: an empty placeholder plus otherKey, and the "tamper" marker.
    void whatDoesNotOpenIsNotProtected_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("otherKey");
        QTest::newRow("clear token") << "legacy-token-123" << false;
        // "AAAA" decodes to only 3 bytes, too few to be a sealed box.
        QTest::newRow("valid Base64, too short") << "AAAA" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("sealed under another key") << "" << true;
        QTest::newRow("tampered") << "tamper" << false;
    }
    void whatDoesNotOpenIsNotProtected() {
        QFETCH(QString, stored);
        QFETCH(bool, otherKey);
        TokenKeyStore store(service, dir.filePath("mine"));
        SodiumDataProtector protector(&store);
        if (otherKey) {
            // Sealed under a 32-byte key of 'k' bytes, not this store's key, so this protector
            // cannot open it.
            stored = *SodiumDataProtector::seal("tok", QByteArray(32, 'k'));
        } else if (stored == "tamper") {
            // Seals "tok" with this store's key, then flips the lowest bit of the box's final
            // byte, so the secretbox no longer authenticates even under the right key.
            QByteArray box = QByteArray::fromBase64(protect(protector, "tok")->toLatin1());
            box[box.size() - 1] = static_cast<char>(box[box.size() - 1] ^ 1);
            stored = QString::fromLatin1(box.toBase64());
        }
        QCOMPARE(unprotect(protector, stored).status, DataProtector::Unprotected::Status::NotProtected);
    }

    // Through the session service and the real preferences file: the file never holds
    // the token, and a clear token left by an earlier installation is rewritten.
    void preferencesFileNeverHoldsTheToken() {
        const QString token = QStringLiteral("Zq7xK9pLm2Vn4Rt8");
        const QString path = dir.filePath("preferences.json");
        FilePreferencesStore preferences(path);
        TokenKeyStore store(service, dir.filePath("session"));
        SodiumDataProtector protector(&store);
        QNetworkAccessManager network;
        ManualScheduler clock;
        HttpClient http(&network, &clock);
        SessionService session(&preferences, &protector, &http, QStringLiteral("http://127.0.0.1:1"));

        // The preferences file's text as it is on disk, or an empty string if it cannot be opened.
        auto fileText = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // Same wait-in-a-lambda pattern: the outer optional means getToken answered, the inner one
        // is the token.
        auto readToken = [&] {
            std::optional<std::optional<QString>> out;
            session.getToken(nullptr, [&](std::optional<QString> t) { out = t; });
            [&] { QTRY_VERIFY(out.has_value()); }();
            return out.value_or(std::nullopt);
        };

        bool saved = false;
        session.saveToken(token, this, [&](bool ok) { saved = ok; });
        QTRY_VERIFY(saved);
        // The token's key name is in the file, but the token's first six characters are not, so
        // the token was stored protected.
        QVERIFY(fileText().contains(SessionService::kTokenKey));
        QVERIFY(!fileText().contains(token.left(6)));
        QCOMPARE(readToken(), std::optional<QString>(token));

        // As an earlier installation left it.
        preferences.setString(SessionService::kTokenKey, token);
        // Confirms the clear token really sits in the file before it is read back.
        QVERIFY(fileText().contains(token));
        // A clear stored value is still handed back as the token.
        QCOMPARE(readToken(), std::optional<QString>(token));
        // The rewrite happens after the read returns, so this waits until the clear text has left
        // the file.
        QTRY_VERIFY(!fileText().contains(token.left(6)));
        // A fresh store over the same file sees a stored value other than the token, so the
        // rewrite reached disk, and reading through the session still gives the token back.
        FilePreferencesStore reopened(path);
        QVERIFY(reopened.getString(SessionService::kTokenKey) != std::optional<QString>(token));
        QCOMPARE(readToken(), std::optional<QString>(token));
    }

    void linuxStartLinkComesFromTheArguments() {
        QTemporaryDir runtime;
        RelayDeepLinkSource source(nullptr, runtime.filePath(QStringLiteral("links")));
        std::optional<std::optional<QString>> link;
        // The outer optional means the callback ran; the inner one is the start link, which must
        // be absent here.
        source.initialLink(this, [&](std::optional<QString> l, QString) { link = l; });
        QTRY_VERIFY(link.has_value());
        QCOMPARE(*link, std::nullopt);
    }

    void desktopFileRegistersTheScheme() {
        // The .desktop file is read as INI, since its [group] header and key=value lines fit that
        // format.
        QSettings desktop(QStringLiteral(PACKAGING_DIR "/linux/kaleidra.desktop"), QSettings::IniFormat);
        desktop.beginGroup("Desktop Entry");
        QCOMPARE(desktop.value("Type").toString(), QStringLiteral("Application"));
        QVERIFY(desktop.value("MimeType").toString().split(';').contains("x-scheme-handler/tessarine"));
        // "%u" is the Desktop Entry field code for a single URL, so the desktop passes the opened
        // link as one argument.
        QVERIFY(desktop.value("Exec").toString().endsWith(" %u"));
    }
};

int main(int argc, char** argv) {
    // No Secret Service in tests: the key must land in the key file, never in a
    // developer's real keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kaleidra-test-bus");
    // Tests rely on the event loop through their QTRY waits, so the application object must exist
    // before qExec.
    QCoreApplication app(argc, argv);
    TokenProtectionTest test;
    // Records the source directory for QFINDTESTDATA.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tokenprotection.moc"
