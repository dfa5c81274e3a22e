/*
 * Windows pieces of the update flow. verify defers the Authenticode check through a
 * ContextCallback tied to context and turns the resulting status into a Verdict. The launcher
 * hands the path to InstallerProcess and maps its outcome to nullopt or an English error text.
 * Exit ends the Qt event loop.
 */
#include "AuthenticodeArtefactVerifier.h"

#include "AuthenticodeVerifier.h"
#include "InstallerProcess.h"
#include "core/common/ContextCallback.h"

#include <QCoreApplication>
#include <QDir>

namespace kaleidra {

namespace {
// Win32 wants backslashes and wide strings, so Qt's forward slashes are converted first.
std::wstring nativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }
}  // namespace

// The detached signature is ignored; the header declares none is needed on Windows.
void AuthenticodeArtefactVerifier::verify(const QString& path, const QByteArray&, QObject* context, Done done) {
    // WinVerifyTrust may reach the network for revocation: it runs after the call
    // returns, as every verdict does, never inside it.
    ContextCallback<>(context, [path, done] {
        using win32::AuthenticodeVerifier;
        const auto signature =
            AuthenticodeVerifier::verifyFile(nativePath(path), AuthenticodeVerifier::runningExecutable());
        Verdict verdict;
        verdict.trusted = signature.status == AuthenticodeVerifier::Status::Trusted;
        if (!verdict.trusted) {
            verdict.reason = QString::fromLatin1(AuthenticodeVerifier::describe(signature.status));
            // The code is zero-padded to eight hex digits, e.g. error 31 adds " (0x0000001f)".
            if (signature.error != 0) verdict.reason += QStringLiteral(" (0x%1)").arg(signature.error, 8, 16, QLatin1Char('0'));
        }
        done(verdict);
    }).later();
}

std::optional<QString> Win32InstallerLauncher::start(const QString& path) {
    using win32::InstallerProcess;
    const auto result =
        InstallerProcess::verifyAndStart(nativePath(path), win32::AuthenticodeVerifier::runningExecutable());
    switch (result.outcome) {
    case InstallerProcess::Outcome::Started:
        return std::nullopt;
    case InstallerProcess::Outcome::Refused:
        return QStringLiteral("the installer's signature was refused: ") + QString::fromLatin1(result.reason);
    // StartFailed, and any outcome not listed here, ends up in the message that carries
    // result.error.
    case InstallerProcess::Outcome::StartFailed:
        break;
    }
    return QStringLiteral("the installer could not be started (error %1)").arg(result.error);
}

void Win32ProcessExit::exit(int code) { QCoreApplication::exit(code); }

}  // namespace kaleidra
