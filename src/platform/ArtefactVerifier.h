#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace kaleidra {

// Checks a downloaded update before anything opens it: an Authenticode signature by
// the running program's publisher on Windows, an Ed25519 detached signature under
// the build's public key on Linux.
//
// Completions run later, never inside the call, and not at all once `context` is gone.
class ArtefactVerifier {
public:
    struct Verdict {
        bool trusted = false;
        QString reason;  // why it was refused, for the log; empty when trusted
    };
    using Done = std::function<void(Verdict verdict)>;

    virtual ~ArtefactVerifier() = default;

    // The member of the version answer that names this platform's artefact.
    virtual QString versionMember() const = 0;
    // Whether verify() needs the detached signature fetched beside the artefact.
    virtual bool needsDetachedSignature() const = 0;
    virtual void verify(const QString& path, const QByteArray& detachedSignature, QObject* context, Done done) = 0;
};

}  // namespace kaleidra
