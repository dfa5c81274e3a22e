/*
 * Turns errors into Sentry-style envelopes and posts them through HttpClient to the endpoint
 * parsed from the DSN; without a parsable DSN every capture does nothing. captureException posts
 * at once. captureFatal only writes the envelope to a file in the outbox directory, and
 * flushOutbox later posts each stored file, deleting it when the service answers with a 2xx
 * status. A process-wide pointer set through setInstance gives other code one reporter to reach.
 */
#include "ErrorReporter.h"

#include "core/common/JsonRead.h"
#include "core/http/HttpClient.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

namespace kaleidra {

namespace {
ErrorReporter* g_instance = nullptr;

constexpr Scheduler::Duration kSendLimit{10'000};

QString newEventId() { return QUuid::createUuid().toString(QUuid::Id128); }

QString isoNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// For example, the trace "c\nb\na" becomes the frames a, b, c. Each line is trimmed into a
// function name, and empty lines are dropped.
json::OrderedJson stackFrames(const QString& stackTrace) {
    // Sentry lists frames oldest first; our traces are newest first.
    json::OrderedJson frames = json::OrderedJson::array();
    QStringList lines = stackTrace.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::reverse(lines.begin(), lines.end());
    for (const QString& line : lines) {
        json::OrderedJson frame;
        frame["function"] = line.trimmed().toStdString();
        frames.push_back(frame);
    }
    return frames;
}
}  // namespace

ErrorReporter::ErrorReporter(ErrorReporterOptions options, HttpClient* http, QObject* parent)
    : QObject(parent), options_(std::move(options)), dsn_(SentryDsn::parse(options_.dsn)), http_(http) {}

ErrorReporter* ErrorReporter::instance() { return g_instance; }
void ErrorReporter::setInstance(ErrorReporter* reporter) { g_instance = reporter; }

QByteArray ErrorReporter::buildEnvelope(const QString& level, const QString& type, const QString& message,
                                        const QString& stackTrace) const {
    // One id marks both the envelope header and the event. isoNow is called twice, so sent_at and
    // timestamp can differ slightly.
    const QString eventId = newEventId();
    json::OrderedJson header;
    header["event_id"] = eventId.toStdString();
    header["sent_at"] = isoNow().toStdString();

    json::OrderedJson exception;
    exception["type"] = type.toStdString();
    exception["value"] = message.toStdString();
    if (!stackTrace.isEmpty()) exception["stacktrace"]["frames"] = stackFrames(stackTrace);

    json::OrderedJson event;
    event["event_id"] = eventId.toStdString();
    event["timestamp"] = isoNow().toStdString();
    event["platform"] = "native";
    event["level"] = level.toStdString();
    event["environment"] = options_.environment.toStdString();
    if (!options_.release.isEmpty()) event["release"] = options_.release.toStdString();
    event["exception"]["values"] = json::OrderedJson::array({exception});

    const std::string payload = json::dump(event);
    json::OrderedJson itemHeader;
    itemHeader["type"] = "event";
    // The length is the payload's size in bytes as UTF-8, taken before the trailing newline is
    // added.
    itemHeader["length"] = payload.size();

    QByteArray envelope;
    envelope += QByteArray::fromStdString(json::dump(header)) + '\n';
    envelope += QByteArray::fromStdString(json::dump(itemHeader)) + '\n';
    envelope += QByteArray::fromStdString(payload) + '\n';
    return envelope;
}

void ErrorReporter::captureException(const QString& type, const QString& message, const QString& stackTrace) {
    if (!enabled()) return;
    post(buildEnvelope(QStringLiteral("error"), type, message, stackTrace));
}

void ErrorReporter::captureFatal(const QString& message, const QString& stackTrace) {
    // Only a file is written here, named by a fresh id; if the file cannot be opened, the report
    // is dropped.
    if (!enabled() || options_.outboxDirectory.isEmpty()) return;
    QDir().mkpath(options_.outboxDirectory);
    QFile file(QDir(options_.outboxDirectory).filePath(newEventId() + QStringLiteral(".envelope")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(buildEnvelope(QStringLiteral("fatal"), QStringLiteral("Fatal"), message, stackTrace));
    }
}

void ErrorReporter::flushOutbox() {
    if (!enabled() || options_.outboxDirectory.isEmpty()) return;
    const QDir dir(options_.outboxDirectory);
    for (const QString& name : dir.entryList({QStringLiteral("*.envelope")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        // Each file is deleted only when its own answer is a 2xx, so any send that fails leaves
        // its file for the next flush.
        if (file.open(QIODevice::ReadOnly)) post(file.readAll(), file.fileName());
    }
}

void ErrorReporter::post(const QByteArray& envelope, const QString& outboxFile) {
    // Without an HTTP client or a parsed DSN, the envelope is dropped. The auth header carries the
    // DSN's public key and the release.
    if (!http_ || !dsn_) return;
    HttpOptions options;
    options.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-sentry-envelope")},
        {QByteArrayLiteral("X-Sentry-Auth"),
         QStringLiteral("Sentry sentry_version=7, sentry_key=%1, sentry_client=kaleidra/%2")
             .arg(dsn_->publicKey, options_.release)
             .toUtf8()}};
    options.totalTimeout = kSendLimit;
    // The file name is captured by value. An immediate send passes an empty name, so its answer
    // removes nothing.
    http_->post(dsn_->envelopeUrl, envelope, options, this, [outboxFile](const HttpResponse& response) {
        if (!outboxFile.isEmpty() && response.hasAnswer() && response.status >= 200 && response.status < 300) {
            QFile::remove(outboxFile);
        }
    });
}

}  // namespace kaleidra
