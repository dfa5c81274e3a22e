// The devserver's releases: both platform members, a Linux artefact whose
// signature checks out under the development public key, publishing another
// version, and tampered artefacts that no longer match their signature.
#include "InProcessServer.h"

#include <QtTest>

#include <sodium.h>

using namespace kaleidra;
using namespace kaleidra::testing;

namespace {

// Decodes the trimmed base64 text and checks the signature and key sizes before calling libsodium.
// It then verifies with the multi-part crypto_sign_init/update/final_verify API, which only
// accepts signatures made in that same pre-hashed multi-part mode.
bool signatureMatches(const QByteArray& bytes, const QByteArray& signatureText, const QByteArray& publicKey) {
    const QByteArray signature = QByteArray::fromBase64(signatureText.trimmed());
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    return crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

QString str(const json::Json& object, const char* name) { return json::readString(object, {name}); }

}  // namespace

// `publicKey` is the built-in configuration's signing key decoded from base64, and every signature
// check in the slots uses it.
class DevServerReleaseTest : public QObject {
    Q_OBJECT

    const QByteArray publicKey =
        QByteArray::fromBase64(devserver::DevConfig::builtIn().signingPublicKey.toLatin1());

private slots:
    // libsodium must be initialised before any crypto_sign call; a negative result means it could
    // not be set up.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void publishAndTamper() {
        InProcessServer s;  // the built-in version and development key pair
        json::Json version = s.http("GET", "/api/version").json();
        QCOMPARE(str(version, "version"), QStringLiteral("0.3.1"));
        const json::Json& windows = json::readObject(version, {"windows"});
        const json::Json& linux = json::readObject(version, {"linux"});
        QCOMPARE(str(windows, "filename"), QStringLiteral("KaleidraSetup-0.3.1.exe"));
        QCOMPARE(str(linux, "filename"), QStringLiteral("kaleidra_0.3.1_amd64.deb"));
        // A package's signature lives at its own address with ".sig" added.
        QCOMPARE(str(linux, "signatureUrl"), str(linux, "url") + ".sig");
        const QString firstPackage = str(linux, "url");

        auto package = s.http("GET", str(linux, "url"));
        const auto signature = s.http("GET", str(linux, "signatureUrl"));
        QCOMPARE(package.status, 200);
        QCOMPARE(package.body.size(), 262144);
        // The package is 262144 bytes and starts with text naming the platform and version.
        QVERIFY(package.body.startsWith("KALEIDRA linux 0.3.1"));
        QCOMPARE(signature.status, 200);
        QVERIFY(signatureMatches(package.body, signature.body, publicKey));
        QCOMPARE(s.http("GET", str(windows, "url")).body.size(), 262144);

        // Publishing: new names, new bytes, signed again.
        QCOMPARE(s.admin("/admin/release", R"({"version":"0.4.0","changelog":["Nueva"]})").status, 200);
        // The version is read again after publishing; the earlier objects come from the old
        // answer.
        version = s.http("GET", "/api/version").json();
        QCOMPARE(str(version, "version"), QStringLiteral("0.4.0"));
        QCOMPARE(json::readStringList(version, {"changelog"}), QStringList{"Nueva"});
        const json::Json& next = json::readObject(version, {"linux"});
        QCOMPARE(str(next, "filename"), QStringLiteral("kaleidra_0.4.0_amd64.deb"));
        package = s.http("GET", str(next, "url"));
        QVERIFY(package.body.startsWith("KALEIDRA linux 0.4.0"));
        QVERIFY(signatureMatches(package.body, s.http("GET", str(next, "signatureUrl")).body, publicKey));
        // Publishing removes the previous package, so its old address now gets 404.
        QCOMPARE(s.http("GET", firstPackage).status, 404);  // the old one is gone
        // The version text goes into the artefact names, and a version containing a path climb is
        // refused with 400.
        QCOMPARE(s.admin("/admin/release", R"({"version":"../x"})").status, 400);

        // Tampered: same length, other bytes, the genuine signature.
        QCOMPARE(s.admin("/admin/release/tamper", R"({"tampered":true})").status, 200);
        // The tampered package has the same length as the genuine one, but its bytes no longer
        // match the signature that is still served.
        const auto tampered = s.http("GET", str(next, "url"));
        QCOMPARE(tampered.body.size(), package.body.size());
        QVERIFY(!signatureMatches(tampered.body, s.http("GET", str(next, "signatureUrl")).body, publicKey));
        QCOMPARE(s.admin("/admin/release/tamper", R"({"tampered":false})").status, 200);
        // Turning tampering off serves the genuine bytes again, exactly as before.
        QCOMPARE(s.http("GET", str(next, "url")).body, package.body);
    }
};

// Runs the slots under a QCoreApplication event loop with no GUI.
QTEST_GUILESS_MAIN(DevServerReleaseTest)
#include "tst_devserver_release.moc"
