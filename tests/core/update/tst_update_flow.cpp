// The whole update against a loopback backend: check, offer, streamed download
// into the temporary directory, signature check, hand-over and exit; and every
// way it can fail without leaving a file that could be started.
#include "UpdateRig.h"

#include "platform/linux/SodiumArtefactVerifier.h"

#include <QtTest>

#include <sodium.h>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

namespace {

enum class Serve { Full, NoLength, Broken, Stall, NotFound };

const QByteArray kFile = "KaleidraSetup-0.3.1.exe";

QByteArray artefactBytes() {
    QByteArray bytes;
    // Appends decimal counters and spaces ("0 1 2 ...") until the size reaches at least 300 KiB,
    // large enough to arrive in several reads.
    for (int i = 0; bytes.size() < 300 * 1024; ++i) bytes += QByteArray::number(i) + ' ';
    return bytes;
}

QByteArray answerFor(Serve serve, const QByteArray& body) {
    switch (serve) {
    case Serve::Full:
        return httpAnswer(200, body);
    case Serve::NoLength:
        // Gives no Content-Length, so the body ends when the connection closes and the service
        // cannot know the total.
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    case Serve::Broken:
    case Serve::Stall:
        // Declares the full length but sends only the first third; Broken and Stall differ only in
        // keepOpenAfterAnswer, which the failure test sets for Stall, so the download either loses
        // its connection or waits for bytes that never come.
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
               body.left(body.size() / 3);
    case Serve::NotFound:
        return httpAnswer(404, "{\"error\":\"No encontrado\"}");
    }
    // Reached only for a value outside the enum; the peer then gets an empty answer.
    return {};
}

// Ed25519ph over the whole artefact, as the release tooling signs it.
QByteArray sign(const QByteArray& bytes, const QByteArray& secretKey) {
    // The init/update/final_create sequence signs a streamed hash of the bytes, so the artefact is
    // never held as one signed message.
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    // The raw signature is crypto_sign_BYTES long; it is served as Base64, which the verifier must
    // decode.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature.toBase64();
}

}  // namespace

class UpdateFlowTest : public QObject {
    Q_OBJECT

    const QByteArray body = artefactBytes();

    // serve is captured by reference, so a change to the caller's variable applies to the next
    // request; the test of a second attempt relies on this. Any other path gets a 404.
    void serveArtefact(UpdateRig& rig, const Serve& serve, const QByteArray& name = kFile) {
        rig.backend.respond = [&rig, &serve, name, this](const PeerRequest& r) {
            if (r.target == "/api/version") return httpAnswer(200, versionBody("windows", "/d/" + name, name));
            if (r.target == "/d/" + name) return answerFor(serve, body);
            return httpAnswer(404);
        };
    }

private slots:
    // Every later libsodium call, key generation and signing alike, needs this; a negative result
    // means the library could not be set up.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void aNewerVersionIsDownloadedCheckedHandedOverAndTheProgramExits() {
        UpdateRig rig;
        FakeArtefactVerifier verifier;
        Serve serve = Serve::Full;
        serveArtefact(rig, serve);
        auto service = rig.makeService(&verifier);
        QVERIFY(UpdateRig::checkAndAccept(*service, &rig.screen));
        // The build suffix of the running version, "+30", is dropped before comparing and logging.
        QVERIFY(rig.log.has("[UpdateService] Current: 0.3.0, Latest: 0.3.1, Update available: true"));
        // The launch comes asynchronously after download and verification, so it is polled for.
        QTRY_COMPARE(rig.launcher.started.size(), 1);

        const QString installer = rig.tempDir + '/' + kFile;
        QCOMPARE(rig.launcher.started.first(), installer);
        // The verifier sees the ".part" path, so the installer gets its final name only after the
        // signature was accepted.
        QCOMPARE(verifier.verifiedPaths, QStringList{installer + ".part"});  // checked before it has its name
        // Exactly one file is left: the ".part" file was renamed, not copied.
        QCOMPARE(rig.tempFiles(), QStringList{QString(kFile)});
        QFile file(installer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        QCOMPARE(service->receivedBytes(), qint64(body.size()));
        QCOMPARE(service->totalBytes(), qint64(body.size()));
        // Full length received against a declared length of the same size gives exactly 1.0.
        QCOMPARE(service->progress(), 1.0);
        QVERIFY(!service->downloading());
        // No error or closeProgress entry: on success the progress dialog stays open until the
        // process exits.
        QCOMPARE(rig.prompts.shown, (QStringList{"ask", "progress"}));
        QCOMPARE(rig.prompts.askedVersion, QStringLiteral("0.3.1"));
        QVERIFY(rig.log.has("[UpdateService] Download complete: " + installer + ".part"));
        QVERIFY(rig.log.has("[UpdateService] Running silent installer: " + installer));

        // The exit waits 500 ms of scheduler time after the hand-over: 499 ms leave no exit code,
        // one more millisecond gives a single exit with code 0.
        rig.clock.advance(499ms);
        QVERIFY(rig.exit.codes.isEmpty());
        rig.clock.advance(1ms);
        QCOMPARE(rig.exit.codes, QList<int>{0});
    }

    void failuresEndInTheErrorDialogAndLeaveNothingToStart_data() {
        QTest::addColumn<int>("serve");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error");
        QTest::newRow("broken connection") << int(Serve::Broken) << true
                                           << "Se perdió la conexión con el servidor durante la descarga.";
        QTest::newRow("stall") << int(Serve::Stall) << true << "El servidor dejó de responder durante la descarga.";
        QTest::newRow("404") << int(Serve::NotFound) << true << "El servidor respondió con el código 404.";
        QTest::newRow("signature refused") << int(Serve::Full) << false
                                           << "El instalador descargado no tiene una firma válida y se ha eliminado "
                                              "sin abrirlo.";
    }
    void failuresEndInTheErrorDialogAndLeaveNothingToStart() {
        QFETCH(int, serve);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        UpdateRig rig;
        Serve mode = Serve(serve);
        // Without this the peer ends the connection after the partial body, which is the broken
        // case rather than a stall.
        if (mode == Serve::Stall) rig.backend.keepOpenAfterAnswer = true;
        serveArtefact(rig, mode);
        FakeArtefactVerifier verifier;
        // A false verdict turns even a complete download into the signature error.
        verifier.trusts = [trusted](const QString&, const QByteArray&) { return trusted; };
        // A stale download of an earlier run is replaced, never used.
        QDir().mkpath(rig.tempDir);
        QFile stale(rig.tempDir + '/' + kFile);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old");
        stale.close();
        auto service = rig.makeService(&verifier);
        QVERIFY(UpdateRig::checkAndAccept(*service, &rig.screen));
        if (mode == Serve::Stall) {
            // Waiting for the first bytes means the limit is timed mid-download, not before the
            // transfer started.
            QTRY_VERIFY(service->receivedBytes() > 0);
            // One millisecond short of kStallLimit no error may appear; the final millisecond must
            // produce it.
            rig.clock.advance(ArtefactDownload::kStallLimit - 1ms);
            QVERIFY(rig.prompts.errors.isEmpty());
            rig.clock.advance(1ms);
        }
        QTRY_COMPARE(rig.prompts.errors, QStringList{error});
        // Every failure closes the progress dialog before the error dialog is shown.
        QCOMPARE(rig.prompts.shown, (QStringList{"ask", "progress", "closeProgress", "error"}));
        QVERIFY(rig.launcher.started.isEmpty());
        QCOMPARE(rig.tempFiles(), QStringList{});
        QVERIFY(!service->downloading());
        QVERIFY(rig.log.hasPrefix("[UpdateService] Update failed: " + error));
        // A refused signature follows a download that succeeded, so only the three transport
        // failures log "Download failed".
        if (trusted) QVERIFY(rig.log.hasPrefix("[UpdateService] Download failed: "));
        // Ten seconds of scheduler time show that no exit was scheduled after a failure.
        rig.clock.advance(10s);
        QVERIFY(rig.exit.codes.isEmpty());
    }

    void theNextAttemptAfterABrokenDownloadStartsAfresh() {
        UpdateRig rig;
        Serve serve = Serve::Broken;
        serveArtefact(rig, serve);
        FakeArtefactVerifier verifier;
        auto service = rig.makeService(&verifier);
        QVERIFY(UpdateRig::checkAndAccept(*service, &rig.screen));
        // The partial first download leaves no file behind.
        QTRY_COMPARE(rig.prompts.errors.size(), 1);
        QCOMPARE(rig.tempFiles(), QStringList{});

        // The reference captured by serveArtefact makes the next request get the full body.
        serve = Serve::Full;
        // No new checkForUpdates: the dialog is opened again from the earlier check's answer and
        // the download starts over.
        service->showUpdateDialog(&rig.screen);
        QTRY_COMPARE(rig.launcher.started.size(), 1);
        QFile file(rig.launcher.started.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
    }

    void withoutADeclaredLengthTheProgressStaysAtZero() {
        UpdateRig rig;
        Serve serve = Serve::NoLength;
        serveArtefact(rig, serve);
        FakeArtefactVerifier verifier;
        auto service = rig.makeService(&verifier);
        QVERIFY(UpdateRig::checkAndAccept(*service, &rig.screen));
        QTRY_COMPARE(rig.launcher.started.size(), 1);
        // Without a declared length the total stays 0, and progress reports 0.0 rather than
        // dividing by zero, though every byte arrived.
        QCOMPARE(service->totalBytes(), qint64(0));
        QCOMPARE(service->progress(), 0.0);
        QCOMPARE(service->receivedBytes(), qint64(body.size()));
    }

    // The artefact's name comes from the version answer only, checked before any
    // request; a redirect or the server's own idea of a name changes nothing.
    void nothingIsWrittenOutsideTheTemporaryDirectory_data() {
        QTest::addColumn<QByteArray>("filename");
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("error");
        QTest::newRow("redirect to another host") << kFile << QByteArray("/d/redirect") << QString();
        QTest::newRow("slash in name") << QByteArray("../x.exe") << QByteArray("/d/x.exe")
                                       << "El nombre del instalador que indica el servidor no es válido.";
        QTest::newRow("over-long name") << QByteArray(400, 'a') << QByteArray("/d/a")
                                        << "El nombre del instalador que indica el servidor no es válido.";
        QTest::newRow("address to another host") << kFile << QByteArray("@localhost/d/x")
                                                  << "La dirección de descarga que indica el servidor no es válida.";
    }
    void nothingIsWrittenOutsideTheTemporaryDirectory() {
        QFETCH(QByteArray, filename);
        QFETCH(QByteArray, url);
        QFETCH(QString, error);
        UpdateRig rig;
        LoopbackHttpPeer elsewhere;
        elsewhere.respond = [this](const PeerRequest&) {
            // Sends a complete body but suggests a name with parent-directory steps; the saved
            // file must still get the name from the version answer.
            return httpAnswer(200, body, "Content-Disposition: attachment; filename=\"../../evil.sh\"\r\n");
        };
        rig.backend.respond = [&](const PeerRequest& r) {
            if (r.target == "/api/version") return httpAnswer(200, versionBody("windows", url, filename));
            if (r.target == "/d/redirect") {
                // The redirect points at another port and a path with parent steps; the download
                // may follow it, yet the result must still be saved as kFile in tempDir.
                return httpAnswer(302, {}, "Location: http://localhost:" + QByteArray::number(elsewhere.port()) +
                                               "/../../evil.sh\r\n");
            }
            return httpAnswer(404);
        };
        FakeArtefactVerifier verifier;
        auto service = rig.makeService(&verifier);
        QVERIFY(UpdateRig::checkAndAccept(*service, &rig.screen));
        if (error.isEmpty()) {
            QTRY_COMPARE(rig.launcher.started, QStringList{rig.tempDir + '/' + kFile});
        } else {
            QTRY_COMPARE(rig.prompts.errors, QStringList{error});
            // The refusal happens before any download request; the other peer is never contacted
            // either.
            QCOMPARE(rig.backend.requests.size(), 1);  // the version answer only
            QCOMPARE(elsewhere.requests.size(), 0);
        }
        // Only the "tmp" subdirectory exists in the temporary root, so nothing was written beside
        // it.
        QCOMPARE(QDir(rig.temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"tmp"});
        QCOMPARE(rig.tempFiles(), error.isEmpty() ? QStringList{QString(kFile)} : QStringList{});
    }

    // Linux: Ed25519 over the package, the signature beside it as url + ".sig".
    void linuxPackagesAreOpenedOnlyWithAMatchingSignature_data() {
        QTest::addColumn<QString>("artefact");  // what the server sends
        QTest::addColumn<bool>("withSignature");
        QTest::addColumn<QString>("error");
        QTest::newRow("signed") << "genuine" << true << QString();
        QTest::newRow("tampered") << "tampered" << true
                                  << "El instalador descargado no tiene una firma válida y se ha eliminado sin "
                                     "abrirlo.";
        QTest::newRow("unsigned") << "genuine" << false << "No se pudo descargar la firma del paquete.";
    }
    void linuxPackagesAreOpenedOnlyWithAMatchingSignature() {
        QFETCH(QString, artefact);
        QFETCH(bool, withSignature);
        QFETCH(QString, error);
        // A fresh key pair per row; the verifier gets only the public half, and the signature is
        // always made over the unchanged body.
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
        QByteArray secretKey(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
        QByteArray served = body;
        // Flips the lowest bit of byte 1000 in the served copy only, so the signature no longer
        // matches the bytes downloaded.
        if (artefact == u"tampered") served[1000] = char(served[1000] ^ 1);
        const QByteArray signature = sign(body, secretKey);

        UpdateRig rig;
        rig.backend.respond = [&](const PeerRequest& r) {
            if (r.target == "/api/version") return httpAnswer(200, versionBody("linux", "/d/k.deb", "k.deb"));
            if (r.target == "/d/k.deb") return httpAnswer(200, served);
            // When the row has no signature the ".sig" request falls through to a 404, which ends
            // in the error about the missing signature.
            if (r.target == "/d/k.deb.sig" && withSignature) return httpAnswer(200, signature);
            return httpAnswer(404);
        };
        SodiumArtefactVerifier verifier(publicKey);
        auto service = rig.makeService(&verifier);
        QVERIFY(UpdateRig::checkAndAccept(*service, &rig.screen));
        if (error.isEmpty()) {
            QTRY_COMPARE(rig.launcher.started, QStringList{rig.tempDir + "/k.deb"});
            QCOMPARE(rig.tempFiles(), QStringList{"k.deb"});
        } else {
            QTRY_COMPARE(rig.prompts.errors, QStringList{error});
            QVERIFY(rig.launcher.started.isEmpty());
            QCOMPARE(rig.tempFiles(), QStringList{});
        }
    }

    void theVersionCheckGivesUpAfterTenSeconds() {
        UpdateRig rig;
        // An empty answer sends nothing, so only the time limit can end the check.
        rig.backend.respond = [](const PeerRequest&) { return QByteArray(); };  // silent
        FakeArtefactVerifier verifier;
        auto service = rig.makeService(&verifier);
        std::optional<bool> available;
        service->checkForUpdates(&rig.screen, [&](bool a) { available = a; });
        // The request must have reached the peer before the clock moves, or the limit would not
        // yet be armed.
        QTRY_COMPARE(rig.backend.requests.size(), 1);
        rig.clock.advance(UpdateService::kVersionLimit - 1ms);
        // Lets any queued answer run, so the check below would see an early result.
        QCoreApplication::processEvents();
        QVERIFY(!available);
        rig.clock.advance(1ms);
        QTRY_VERIFY(available);
        QCOMPARE(*available, false);
        QVERIFY(rig.log.hasPrefix("[UpdateService] Error checking for updates: "));
        // A failed check leaves nothing to offer, so this opens no dialog.
        service->showUpdateDialog(&rig.screen);
        QCoreApplication::processEvents();
        QVERIFY(rig.prompts.shown.isEmpty());
    }

    void checkAnswersThatOfferNothing_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("available");
        QTest::newRow("503") << httpAnswer(503, "{}") << false;
        QTest::newRow("same version") << httpAnswer(200, versionBody("windows", "/d/a", "a", "0.3.0")) << false;
        // Newer, but nothing to download for this platform: no dialog.
        QTest::newRow("no windows member") << httpAnswer(200, R"({"version":"0.4.0"})") << true;
    }
    void checkAnswersThatOfferNothing() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, available);
        UpdateRig rig;
        rig.backend.respond = [&](const PeerRequest&) { return answer; };
        FakeArtefactVerifier verifier;
        auto service = rig.makeService(&verifier);
        std::optional<bool> result;
        service->checkForUpdates(&rig.screen, [&](bool a) { result = a; });
        QTRY_VERIFY(result);
        QCOMPARE(*result, available);
        service->showUpdateDialog(&rig.screen);
        // Queued dialogs would run here; none must appear in any row.
        QCoreApplication::processEvents();
        QVERIFY(rig.prompts.shown.isEmpty());
    }

    void theChangelogIsShownOnceThenMarkedSeen() {
        UpdateRig rig;
        rig.backend.respond = [](const PeerRequest&) {
            return httpAnswer(200, versionBody("windows", "/d/a", "a"));
        };
        FakeArtefactVerifier verifier;
        auto service = rig.makeService(&verifier);
        bool closed = false;
        // No check was run first; the dialog still gets its lines from the version answer.
        service->showChangelogDialog(&rig.screen, [&] { closed = true; });
        QTRY_VERIFY(closed);
        QCOMPARE(rig.prompts.shown, QStringList{"changelog"});
        // The changelog is labelled with the running version, 0.3.0, not the 0.3.1 from the
        // answer, and that same version is stored as last seen once it closes.
        QCOMPARE(rig.prompts.changelogVersion, QStringLiteral("0.3.0"));
        QCOMPARE(rig.prompts.changelogLines, (QStringList{"Uno", "Dos"}));
        QCOMPARE(rig.settings.getLastSeenVersion(), std::optional<QString>("0.3.0"));

        std::optional<bool> due;
        service->shouldShowChangelog(&rig.screen, [&](bool d) { due = d; });
        QTRY_VERIFY(due);
        QCOMPARE(*due, false);
    }
};

QTEST_GUILESS_MAIN(UpdateFlowTest)
#include "tst_update_flow.moc"
