// Pure rules of the update: version order, when the changelog is due, byte
// figures, installer file names and the reading of the version answer.
#include "LogCapture.h"

#include "core/common/ManualScheduler.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/update/InstallerFileName.h"
#include "core/update/UpdateService.h"
#include "core/update/VersionAnswer.h"

#include <QtTest>

using namespace kaleidra;

class UpdateRulesTest : public QObject {
    Q_OBJECT

private slots:
    void versionComparison_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch step") << "0.3.1" << "0.3.0" << true;
        QTest::newRow("same") << "0.3.0" << "0.3.0" << false;
        QTest::newRow("older") << "0.2.9" << "0.3.0" << false;
        QTest::newRow("missing part counts as 0") << "0.3" << "0.3.0" << false;
        QTest::newRow("numeric, not textual") << "1.10.0" << "1.9.9" << true;
        QTest::newRow("fourth part ignored") << "1.2.3.9" << "1.2.3" << false;
        QTest::newRow("non-numeric part is 0") << "2.0.x" << "2.0.0" << false;
        QTest::newRow("major wins over minor") << "2.0.0" << "1.99.99" << true;
        QTest::newRow("empty against version") << "" << "0.0.1" << false;
        QTest::newRow("garbage equals zero") << "abc" << "0.0.0" << false;
    }
    void versionComparison() {
        QFETCH(QString, candidate);
        QFETCH(QString, reference);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::_isNewerVersion(candidate, reference), newer);
    }

    void formatBytes_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // Below 1024 whole bytes; from 1024 KB, from 1048576 MB, each with one decimal.
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        // 1048575 / 1024 = 1023.999..., which rounds to "1024.0" and stays in KB because the MB
        // step begins only at 1048576.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("15 MiB") << qint64(15) * 1048576 << "15.0 MB";
        QTest::newRow("512 KiB") << qint64(512) * 1024 << "512.0 KB";
        // 200000000 / 1048576 = 190.73, shown as "190.7 MB".
        QTest::newRow("200 MB") << qint64(200'000'000) << "190.7 MB";
    }
    void formatBytes() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(UpdateService::_formatBytes(n), text);
    }

    void changelogDue_data() {
        // The stored "last_seen_version" key is left unset for this row.
        QTest::addColumn<QString>("lastSeen");  // "-" for none stored
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("due");
        QTest::addColumn<QString>("reasonLine");
        QTest::newRow("first launch") << "-" << "0.3.0+30" << true
                                      << "[UpdateService] First launch detected, will show changelog";
        QTest::newRow("new version") << "0.2.9" << "0.3.0+30" << true
                                     << "[UpdateService] New version detected, will show changelog";
        // The build suffix is dropped, so "0.3.0+31" equals the "0.3.0" already seen.
        QTest::newRow("already seen") << "0.3.0" << "0.3.0+31" << false << "";
        // A last-seen version newer than the running one does not make the changelog due.
        QTest::newRow("downgrade") << "0.4.0" << "0.3.0" << false << "";
        // With no version from appVersion the service falls back to 1.0.0, which is newer than
        // 0.9.0, and logs an error.
        QTest::newRow("no version info: 1.0.0 against 0.9") << "0.9.0" << "" << true
                                                              << "[UpdateService] New version detected, will show changelog";
    }
    void changelogDue() {
        QFETCH(QString, lastSeen);
        QFETCH(QString, running);
        QFETCH(bool, due);
        QFETCH(QString, reasonLine);
        test::LogCapture log;
        MemoryPreferencesStore store;
        if (lastSeen != u"-") store.setString(QStringLiteral("last_seen_version"), lastSeen);
        SettingsService settings(&store);
        UpdateService::Deps deps;
        deps.settings = &settings;
        deps.appVersion = [running]() -> std::optional<QString> {
            if (running.isEmpty()) return std::nullopt;
            return running;
        };
        UpdateService service(deps);
        std::optional<bool> answer;
        service.shouldShowChangelog(this, [&](bool d) { answer = d; });
        // The answer is delivered on a later event-loop turn, never synchronously.
        QVERIFY(!answer);  // never inside the call
        QTRY_VERIFY(answer);
        QCOMPARE(*answer, due);
        // The expected running version without its "+" suffix, or 1.0.0 when none is given.
        const QString current = running.isEmpty() ? QStringLiteral("1.0.0") : running.section('+', 0, 0);
        QVERIFY(log.has(QStringLiteral("[UpdateService] Last seen: ") +
                        (lastSeen == u"-" ? QStringLiteral("null") : lastSeen) + QStringLiteral(", Current: ") +
                        current));
        if (!reasonLine.isEmpty()) QVERIFY(log.has(reasonLine));
        if (running.isEmpty()) QVERIFY(log.hasPrefix(QStringLiteral("[UpdateService] Error getting package info: ")));

        // Marking moves it forward: the same version is then no longer due.
        service.markVersionSeen();
        QVERIFY(log.has(QStringLiteral("[UpdateService] Marked version ") + current + QStringLiteral(" as seen")));
        answer.reset();
        service.shouldShowChangelog(this, [&](bool d) { answer = d; });
        QTRY_VERIFY(answer);
        QCOMPARE(*answer, false);
    }

    void installerFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("setup") << "KaleidraSetup-0.3.1.exe" << true;
        QTest::newRow("deb") << "kaleidra_0.3.1_amd64.deb" << true;
        QTest::newRow("spaces inside") << "Kaleidra Setup 0.3.1.exe" << true;
        QTest::newRow("accents") << "Instalación-0.3.1.exe" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "sub/KaleidraSetup.exe" << false;
        QTest::newRow("absolute") << "/etc/profile.d/x.sh" << false;
        QTest::newRow("backslash") << "..\\..\\Startup\\x.exe" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("parent prefix") << "../KaleidraSetup.exe" << false;
        QTest::newRow("dots inside") << "KaleidraSetup..exe" << false;
        // Colons are refused anywhere in the name, both as a drive prefix and before a stream
        // name.
        QTest::newRow("drive") << "C:KaleidraSetup.exe" << false;
        QTest::newRow("stream") << "KaleidraSetup.exe:evil" << false;
        // The length 13 keeps the embedded NUL in the string instead of ending it there.
        QTest::newRow("nul") << QString::fromLatin1("Kaleidra\0.exe", 13) << false;
        QTest::newRow("newline") << "Kaleidra\nSetup.exe" << false;
        // Names may not end in a dot or a space, may not start with a dot or a dash, and may not
        // use reserved device names or wildcards.
        QTest::newRow("trailing dot") << "KaleidraSetup.exe." << false;
        QTest::newRow("trailing space") << "KaleidraSetup.exe " << false;
        QTest::newRow("hidden") << ".bashrc" << false;
        QTest::newRow("option-like") << "--help" << false;
        QTest::newRow("device") << "CON.exe" << false;
        QTest::newRow("wildcard") << "Kaleidra*.exe" << false;
        // 116 characters plus ".exe" give 120, still accepted; 304 are refused.
        QTest::newRow("120 characters") << QString(116, 'a') + ".exe" << true;
        QTest::newRow("over-long") << QString(300, 'a') + ".exe" << false;
        // 104 characters, but each U+6F22 takes 3 bytes in UTF-8, giving 300 + 4 = 304 bytes, so
        // the limit is applied to bytes as well.
        QTest::newRow("over-long in bytes") << QString(100, QChar(0x6F22)) + ".exe" << false;
    }
    void installerFileNames() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(safeInstallerFileName(name).has_value(), accepted);
    }

    void versionAnswerKeepsWhatCameBeforeAFault_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("filename");
        // A changelog count of -1 means no changelog was kept; malformed means the error field is
        // set.
        QTest::addColumn<int>("changelogLines");  // -1: none recorded
        QTest::addColumn<bool>("malformed");
        // Both platform members sit in one answer, and the member argument picks which becomes the
        // artefact; only the linux one has a signatureUrl.
        const QByteArray both = R"({"version":"0.3.1","windows":{"url":"/d/a.exe","filename":"a.exe"},
            "linux":{"url":"/d/a.deb","filename":"a.deb","signatureUrl":"/d/a.deb.sig"},"changelog":["x","y"]})";
        QTest::newRow("windows member") << both << "windows" << "0.3.1" << "/d/a.exe" << "a.exe" << 2 << false;
        QTest::newRow("linux member") << both << "linux" << "0.3.1" << "/d/a.deb" << "a.deb" << 2 << false;
        QTest::newRow("no artefact member") << QByteArray(R"({"version":"0.3.1"})") << "windows" << "0.3.1" << ""
                                            << "" << -1 << false;
        QTest::newRow("changelog not an array is ignored")
            << QByteArray(R"({"version":"1","changelog":"x"})") << "windows" << "1" << "" << "" << -1 << false;
        // Version and artefact, read before the faulty changelog entry, are kept; the changelog is
        // dropped and the error set.
        QTest::newRow("changelog with a number fails after the rest")
            << QByteArray(R"({"version":"2","windows":{"url":"/u","filename":"f"},"changelog":["a",3]})")
            << "windows" << "2" << "/u" << "f" << -1 << true;
        // Nothing can be read from a body that is not JSON, so every field stays empty.
        QTest::newRow("not JSON") << QByteArray("<html>") << "windows" << "" << "" << "" << -1 << true;
    }
    void versionAnswerKeepsWhatCameBeforeAFault() {
        QFETCH(QByteArray, body);
        QFETCH(QString, member);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, filename);
        QFETCH(int, changelogLines);
        QFETCH(bool, malformed);
        const VersionAnswer a = VersionAnswer::read(body, member);
        QCOMPARE(a.version.value_or(QString()), version);
        QCOMPARE(a.artefact ? a.artefact->url.value_or(QString()) : QString(), url);
        QCOMPARE(a.artefact ? a.artefact->filename.value_or(QString()) : QString(), filename);
        QCOMPARE(a.changelog ? int(a.changelog->size()) : -1, changelogLines);
        QCOMPARE(a.error.has_value(), malformed);
        // Only the linux row has a signatureUrl, so only there is it dereferenced.
        if (member == u"linux") QCOMPARE(*a.artefact->signatureUrl, QStringLiteral("/d/a.deb.sig"));
    }
};

QTEST_GUILESS_MAIN(UpdateRulesTest)
#include "tst_update_rules.moc"
