/*
 * Records each verify request and answers later with the trusts predicate's verdict; a refusal
 * carries a fixed reason.
 */
#include "FakeUpdatePlatform.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

void FakeArtefactVerifier::verify(const QString& path, const QByteArray& detachedSignature, QObject* context,
                                  Done done) {
    verifiedPaths << path;
    signatures << detachedSignature;
    const bool trusted = trusts(path, detachedSignature);
    bindToContext(context, std::move(done))
        .later(trusted ? Verdict{true, {}} : Verdict{false, QStringLiteral("refused by the test")});
}

}  // namespace kaleidra
