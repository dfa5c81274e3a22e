#include "FakeUpdatePlatform.h"

#include <QMetaObject>
#include <QPointer>

namespace kaleidra {

void FakeArtefactVerifier::verify(const QString& path, const QByteArray& detachedSignature, QObject* context,
                                  Done done) {
    verifiedPaths << path;
    signatures << detachedSignature;
    const bool trusted = trusts(path, detachedSignature);
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [guard, done = std::move(done), trusted] {
            if (!guard) return;
            done(trusted ? Verdict{true, {}} : Verdict{false, QStringLiteral("refused by the test")});
        },
        Qt::QueuedConnection);
}

}  // namespace kaleidra
