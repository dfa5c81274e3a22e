#pragma once

#include "platform/ArtefactVerifier.h"
#include "platform/InstallerLauncher.h"

#include <QObject>

namespace kaleidra {

// A downloaded installer is trusted only when its Authenticode signature checks out
// and names the running program's publisher.
class AuthenticodeArtefactVerifier final : public QObject, public ArtefactVerifier {
    Q_OBJECT
public:
    using QObject::QObject;

    QString versionMember() const override { return QStringLiteral("windows"); }
    bool needsDetachedSignature() const override { return false; }
    void verify(const QString& path, const QByteArray& detachedSignature, QObject* context, Done done) override;
};

// Starts the verified installer detached with its unattended switches. It checks
// the signature once more right before starting: the file could have been swapped
// since it was verified.
class Win32InstallerLauncher final : public QObject, public InstallerLauncher {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<QString> start(const QString& path) override;
};

// Leaves the event loop with the code, so the log is flushed on the way out.
class Win32ProcessExit final : public QObject, public ProcessExit {
    Q_OBJECT
public:
    using QObject::QObject;
    void exit(int code) override;
};

}  // namespace kaleidra
