#include "CompositionRoot.h"

#include "SingleInstanceGuard.h"
#include "core/common/QtScheduler.h"
#include "core/report/ErrorReporter.h"
#include "kaleidra/BuildConfig.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace kaleidra {

CompositionRoot::CompositionRoot(QObject* parent)
    : QObject(parent),
      scheduler_(new QtScheduler(this)),
      network_(new QNetworkAccessManager(this)),
      singleInstance_(new SingleInstanceGuard(this)) {}

CompositionRoot::~CompositionRoot() {
    if (ErrorReporter::instance() == errorReporter_) ErrorReporter::setInstance(nullptr);
}

ErrorReporter& CompositionRoot::initErrorReporting() {
    if (!errorReporter_) {
        ErrorReporterOptions options;
        options.dsn = QString::fromUtf8(build::kSentryDsn);
        options.environment = QStringLiteral("production");
        options.tracesSampleRate = 0.2;
        options.release = QString::fromUtf8(build::kAppVersion);
        options.outboxDirectory =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/reports");
        errorReporter_ = new ErrorReporter(options, network_, this);
        ErrorReporter::setInstance(errorReporter_);
        errorReporter_->flushOutbox();
    }
    return *errorReporter_;
}

QString CompositionRoot::backendBaseUrl() {
    const QString fromEnvironment = qEnvironmentVariable("KALEIDRA_BACKEND_URL");
    return fromEnvironment.isEmpty() ? QString::fromUtf8(build::kBackendUrl) : fromEnvironment;
}

}  // namespace kaleidra
