#include "CompositionRoot.h"

#include "SingleInstanceGuard.h"
#include "core/common/QtScheduler.h"
#include "core/net/NetworkController.h"
#include "core/settings/FilePreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/theme/ThemeService.h"
#include "core/report/ErrorReporter.h"
#include "kaleidra/BuildConfig.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace kaleidra {

CompositionRoot::CompositionRoot(QObject* parent)
    : QObject(parent),
      scheduler_(new QtScheduler(this)),
      network_(new QNetworkAccessManager(this)),
      singleInstance_(new SingleInstanceGuard(this)),
      preferences_(std::make_unique<FilePreferencesStore>()),
      settings_(std::make_unique<SettingsService>(preferences_.get())),
      themes_(new ThemeService(preferences_.get(), *scheduler_, this)) {
    SettingsService::setInstance(settings_.get());
    ThemeService::setInstance(themes_);
}

CompositionRoot::~CompositionRoot() {
    if (ErrorReporter::instance() == errorReporter_) ErrorReporter::setInstance(nullptr);
    if (NetworkController::instance() == networkController_) NetworkController::setInstance(nullptr);
    if (&SettingsService::instance() == settings_.get()) SettingsService::setInstance(nullptr);
    if (&ThemeService::instance() == themes_) ThemeService::setInstance(nullptr);
    // The theme service reads the preferences store: let it go before the store does.
    delete themes_;
}

NetworkController& CompositionRoot::networkController() {
    if (!networkController_) {
        networkController_ = new NetworkController(*scheduler_, backendBaseUrl(), this);
        NetworkController::setInstance(networkController_);
    }
    return *networkController_;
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
