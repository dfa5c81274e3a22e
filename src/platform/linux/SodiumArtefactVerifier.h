#pragma once

#include "platform/ArtefactVerifier.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace kaleidra {

// Ed25519 detached signatures over the whole artefact, in libsodium's multi-part
// form (Ed25519ph: the file is hashed in pieces, never held whole in memory). The
// signature is 64 bytes, raw or as Base64 text. The file is read a piece per turn
// of the event loop, so a large package does not freeze the window.
class SodiumArtefactVerifier final : public QObject, public ArtefactVerifier {
    Q_OBJECT
public:
    static constexpr qint64 kPieceBytes = 1 << 20;

    // `publicKey`: 32 bytes. Any other size refuses every artefact.
    explicit SodiumArtefactVerifier(QByteArray publicKey, QObject* parent = nullptr);
    ~SodiumArtefactVerifier() override;

    // The build's public key (Base64 text decoded); empty when the setting is unusable.
    static QByteArray buildPublicKey();
    // 64 signature bytes from raw bytes or Base64 text; empty when neither.
    static QByteArray decodeSignature(const QByteArray& stored);

    QString versionMember() const override { return QStringLiteral("linux"); }
    bool needsDetachedSignature() const override { return true; }
    void verify(const QString& path, const QByteArray& detachedSignature, QObject* context, Done done) override;

private:
    struct Job;
    void step(std::shared_ptr<Job> job);
    void conclude(const std::shared_ptr<Job>& job, Verdict verdict);

    QByteArray publicKey_;
};

}  // namespace kaleidra
