#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

namespace kaleidra {

class ErrorReporter;
class QtScheduler;
class SingleInstanceGuard;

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

    // Error reporting with the build's DSN; off when none is configured.
    ErrorReporter& initErrorReporting();

    // The backend base URL: the build-time setting unless KALEIDRA_BACKEND_URL overrides it.
    static QString backendBaseUrl();

private:
    QtScheduler* scheduler_;
    QNetworkAccessManager* network_;
    SingleInstanceGuard* singleInstance_;
    ErrorReporter* errorReporter_ = nullptr;
};

}  // namespace kaleidra
