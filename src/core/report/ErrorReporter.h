#pragma once

#include "SentryDsn.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kaleidra {

class HttpClient;

struct ErrorReporterOptions {
    QString dsn;  // empty: reporting is off
    QString environment = QStringLiteral("production");
    double tracesSampleRate = 0.2;
    QString release;
    // Where fatal reports wait until the next start (a fatal error cannot wait for the network).
    QString outboxDirectory;
};

// Client for a Sentry-protocol error-reporting service (Sentry, GlitchTip): posts one
// envelope per error. The application makes no reporting calls of its own; start-up
// hooks uncaught exceptions and fatal Qt messages into it.
class ErrorReporter : public QObject {
    Q_OBJECT
public:
    ErrorReporter(ErrorReporterOptions options, HttpClient* http, QObject* parent = nullptr);

    bool enabled() const { return dsn_.has_value(); }
    const ErrorReporterOptions& options() const { return options_; }

    // Sends an event at once (level "error").
    void captureException(const QString& type, const QString& message, const QString& stackTrace);
    // Writes the event to the outbox; it is sent by the next flushOutbox(). Safe in a dying process.
    void captureFatal(const QString& message, const QString& stackTrace);
    // Sends and removes every stored fatal report.
    void flushOutbox();

    // The envelope text for one event; public for tests.
    QByteArray buildEnvelope(const QString& level, const QString& type, const QString& message,
                             const QString& stackTrace) const;

    static ErrorReporter* instance();
    static void setInstance(ErrorReporter* reporter);

private:
    void post(const QByteArray& envelope, const QString& outboxFile = {});

    ErrorReporterOptions options_;
    std::optional<SentryDsn> dsn_;
    HttpClient* http_;
};

}  // namespace kaleidra
