/*
 * Runs the dev server as a child process for tests, inside a fresh temporary folder that holds its
 * optional config file and its stderr log. start writes the config, passes a random admin token
 * through the environment, launches the program and reads its standard output until the listening
 * line names the port; baseUrl, webSocketUrl and admin all build on that port. admin sends one
 * authorized HTTP request and blocks in a local event loop until the reply arrives or a timeout
 * fires. stop ends the process but keeps the folder, so output can still read the log afterwards.
 */
#include "DevServerProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

namespace kaleidra::testing {

DevServerProcess::DevServerProcess() = default;

DevServerProcess::~DevServerProcess() { stop(); }

// The environment variable wins over the compile-time path; with neither, the bare program name is
// left for QProcess to find.
QString DevServerProcess::executablePath() {
    const QString fromEnv = qEnvironmentVariable("KALEIDRA_DEVSERVER_BIN");
    if (!fromEnv.isEmpty()) return fromEnv;
#ifdef KALEIDRA_DEVSERVER_PATH
    return QStringLiteral(KALEIDRA_DEVSERVER_PATH);
#else
    return QStringLiteral("kaleidra-devserver");
#endif
}

bool DevServerProcess::start(std::chrono::milliseconds timeout) {
    // Ends any running server first, so calling start again takes a new folder, token and port.
    stop();
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) return false;

    // Port 0 is passed, and the real port is read from the output below.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
    if (!config_.isEmpty()) {
        const QString path = dir_->filePath(QStringLiteral("config.json"));
        QFile file(path);
        // A short write counts as failure, since the server would otherwise read a partial config.
        if (!file.open(QIODevice::WriteOnly) || file.write(config_) != config_.size()) return false;
        arguments << QStringLiteral("--config") << path;
    }
    arguments += extraArguments_;

    // Two 64-bit random values in hex, so each start gets a new token.
    adminToken_ = QString::number(QRandomGenerator::system()->generate64(), 16) +
                  QString::number(QRandomGenerator::system()->generate64(), 16);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KALEIDRA_DEVSERVER_ADMIN_TOKEN"), adminToken_);

    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(env);
    process_->setWorkingDirectory(dir_->path());
    // The log goes to a file: a pipe nobody reads could fill up and stall the server.
    process_->setStandardErrorFile(dir_->filePath(QStringLiteral("devserver.log")));
    process_->start(executablePath(), arguments);
    // timeout is spent once here and again waiting for the listening line, so start can take up to
    // twice its value.
    if (!process_->waitForStarted(static_cast<int>(timeout.count()))) return false;

    static const QRegularExpression line(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    const QDeadlineTimer deadline(timeout);
    // Output is accumulated and searched as a whole, because the line can arrive in pieces.
    while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
        // At least 1 ms, never zero or negative, since -1 would mean wait forever.
        process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        out += process_->readAllStandardOutput();
        const auto match = line.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            port_ = static_cast<quint16>(match.captured(1).toUInt());
            // A captured port of 0 counts as failure.
            return port_ != 0;
        }
    }
    // Reached when the deadline passes or the server exits before printing the line.
    stop();
    return false;
}

void DevServerProcess::stop() {
    // terminate asks the process to exit; kill follows only if it is still running after 5
    // seconds.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
    // Resetting port_ to 0 means the URLs no longer name the old server.
    port_ = 0;
}

bool DevServerProcess::isRunning() const { return process_ && process_->state() == QProcess::Running; }

QUrl DevServerProcess::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

QUrl DevServerProcess::webSocketUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_)); }

QString DevServerProcess::output() const {
    if (!dir_) return {};
    QFile file(dir_->filePath(QStringLiteral("devserver.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

DevServerProcess::Answer DevServerProcess::admin(const QString& path, const QByteArray& jsonBody,
                                                 std::chrono::milliseconds timeout) {
    Answer answer;
    // Returns a default Answer when no server is running.
    if (!isRunning()) return answer;
    QNetworkAccessManager network;
    QUrl url = baseUrl();
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + adminToken_.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // An empty body sends a GET and any other body a POST, both carrying the bearer token.
    QNetworkReply* reply = jsonBody.isEmpty() ? network.get(request) : network.post(request, jsonBody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Only a guard against a hung server: the answer normally comes in milliseconds.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // The loop is skipped if the reply has already finished.
    if (!reply->isFinished()) loop.exec();
    // Status and body are filled only when the reply finished in time; a timeout leaves the
    // default Answer.
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
    }
    // abort ends a request that is still running; deleteLater frees the reply once control returns
    // to an event loop.
    reply->abort();
    reply->deleteLater();
    return answer;
}

}  // namespace kaleidra::testing
