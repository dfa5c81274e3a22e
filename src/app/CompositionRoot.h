#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;

namespace kaleidra {

class ErrorReporter;
class NetworkController;
class PreferencesStore;
class QtScheduler;
class SettingsService;
class SingleInstanceGuard;
class ThemeService;

// Makes the process-wide services of one window and registers them as the
// instances their static accessors return. Everything it makes lives as long as it.
class CompositionRoot : public QObject {
    Q_OBJECT
public:
    explicit CompositionRoot(QObject* parent = nullptr);
    ~CompositionRoot() override;

    QtScheduler& scheduler() { return *scheduler_; }
    QNetworkAccessManager& network() { return *network_; }
    SingleInstanceGuard& singleInstance() { return *singleInstance_; }
    PreferencesStore& preferences() { return *preferences_; }
    SettingsService& settings() { return *settings_; }
    ThemeService& themes() { return *themes_; }

    // The realtime connection to the backend, made on first use.
    NetworkController& networkController();

    // Error reporting with the build's DSN; off when none is configured.
    ErrorReporter& initErrorReporting();

    // The backend base URL: the build-time setting unless KALEIDRA_BACKEND_URL overrides it.
    static QString backendBaseUrl();

private:
    QtScheduler* scheduler_;
    QNetworkAccessManager* network_;
    SingleInstanceGuard* singleInstance_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<SettingsService> settings_;
    ThemeService* themes_;
    ErrorReporter* errorReporter_ = nullptr;
    NetworkController* networkController_ = nullptr;
};

}  // namespace kaleidra
