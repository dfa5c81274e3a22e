/*
 * Checks an artefact's detached signature without loading the file whole. verify checks the key,
 * the signature and the file up front, then step reads one piece per queued event-loop turn into
 * the Job's signing state, and conclude hands the verdict to the caller. The Job is held by a
 * shared_ptr captured in each queued lambda, so it lives until the last step. Every verdict,
 * including early failures, goes through the context-bound callback's later rather than being
 * returned from verify.
 */
#include "SodiumArtefactVerifier.h"

#include "core/common/ContextCallback.h"
#include "kaleidra/BuildConfig.h"

#include <QFile>
#include <QMetaObject>

#include <sodium.h>

namespace kaleidra {

// State of one verification, shared by the queued steps; the file stays open between steps.
struct SodiumArtefactVerifier::Job {
    QFile file;
    QByteArray signature;
    crypto_sign_state state{};
    ContextCallback<Verdict> done;
};

SodiumArtefactVerifier::SodiumArtefactVerifier(QByteArray publicKey, QObject* parent)
    : QObject(parent), publicKey_(std::move(publicKey)) {
    // A failed libsodium start leaves the key empty, so verify refuses every artefact instead of
    // calling uninitialised crypto.
    if (sodium_init() < 0) publicKey_.clear();
}

SodiumArtefactVerifier::~SodiumArtefactVerifier() = default;

QByteArray SodiumArtefactVerifier::buildPublicKey() {
    const QByteArray key = QByteArray::fromBase64(QByteArray(build::kUpdatePublicKey).trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // A setting that decodes to anything but 32 bytes yields an empty key, which verify reports as
    // unusable.
    return key.size() == crypto_sign_PUBLICKEYBYTES ? key : QByteArray();
}

QByteArray SodiumArtefactVerifier::decodeSignature(const QByteArray& stored) {
    // Exactly 64 raw bytes are taken as they are; anything else is tried as Base64 text, such as
    // 88 characters that decode to 64 bytes.
    if (stored.size() == crypto_sign_BYTES) return stored;
    const QByteArray decoded =
        QByteArray::fromBase64(stored.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.size() == crypto_sign_BYTES ? decoded : QByteArray();
}

void SodiumArtefactVerifier::verify(const QString& path, const QByteArray& detachedSignature, QObject* context,
                                    Done done) {
    auto job = std::make_shared<Job>();
    job->done = bindToContext(context, std::move(done));
    job->signature = decodeSignature(detachedSignature);
    job->file.setFileName(path);
    if (publicKey_.size() != crypto_sign_PUBLICKEYBYTES) {
        conclude(job, {false, QStringLiteral("no usable public key for updates in this build")});
    } else if (job->signature.isEmpty()) {
        conclude(job, {false, QStringLiteral("the signature is not 64 bytes")});
    } else if (!job->file.open(QIODevice::ReadOnly)) {
        conclude(job, {false, QStringLiteral("cannot read the artefact: ") + job->file.errorString()});
    } else {
        crypto_sign_init(&job->state);
        QMetaObject::invokeMethod(this, [this, job] { step(job); }, Qt::QueuedConnection);
    }
}

void SodiumArtefactVerifier::step(std::shared_ptr<Job> job) {
    // Stops without a verdict once the caller's context is gone; the Job and its open file go with
    // the last reference.
    if (!job->done.alive()) return;
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    const qint64 n = job->file.read(piece.data(), piece.size());
    if (n < 0) {
        conclude(job, {false, QStringLiteral("cannot read the artefact: ") + job->file.errorString()});
        return;
    }
    // Each non-empty piece feeds the hash and queues the next step; a zero-byte read means end of
    // file and leads to the final check.
    if (n > 0) {
        crypto_sign_update(&job->state, reinterpret_cast<const unsigned char*>(piece.constData()),
                           static_cast<unsigned long long>(n));
        QMetaObject::invokeMethod(this, [this, job] { step(job); }, Qt::QueuedConnection);
        return;
    }
    job->file.close();
    auto* signature = reinterpret_cast<unsigned char*>(job->signature.data());
    const bool good = crypto_sign_final_verify(&job->state, signature,
                                               reinterpret_cast<const unsigned char*>(publicKey_.constData())) == 0;
    conclude(job, good ? Verdict{true, {}} : Verdict{false, QStringLiteral("the Ed25519 signature does not match")});
}

void SodiumArtefactVerifier::conclude(const std::shared_ptr<Job>& job, Verdict verdict) { job->done.later(verdict); }

}  // namespace kaleidra
