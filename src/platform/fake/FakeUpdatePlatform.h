#pragma once

#include "platform/ArtefactVerifier.h"
#include "platform/InstallerLauncher.h"

#include <QStringList>

#include <optional>

namespace kaleidra {

// Stand-ins for tests: a verifier that trusts what it is told to (or files whose
// content matches), a launcher and an exit that only record what they were asked.
class FakeArtefactVerifier final : public QObject, public ArtefactVerifier {
    Q_OBJECT
public:
    using QObject::QObject;

    QString member = QStringLiteral("windows");
    bool wantsSignature = false;
    // Trusted when this holds; otherwise refused.
    std::function<bool(const QString& path, const QByteArray& signature)> trusts = [](const QString&,
                                                                                     const QByteArray&) {
        return true;
    };
    QStringList verifiedPaths;
    QList<QByteArray> signatures;

    QString versionMember() const override { return member; }
    bool needsDetachedSignature() const override { return wantsSignature; }
    void verify(const QString& path, const QByteArray& detachedSignature, QObject* context, Done done) override;
};

class FakeInstallerLauncher final : public InstallerLauncher {
public:
    std::optional<QString> failure;  // set: start() fails with this text
    QStringList started;

    std::optional<QString> start(const QString& path) override {
        if (failure) return failure;
        started << path;
        return std::nullopt;
    }
};

class FakeProcessExit final : public ProcessExit {
public:
    QList<int> codes;
    void exit(int code) override { codes << code; }
};

}  // namespace kaleidra
