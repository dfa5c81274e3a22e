#include "Logger.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>

namespace kaleidra {

namespace {
struct LoggerState {
    QMutex mutex;
    QString path = QStringLiteral("logs.txt");
    QFile file;
    bool printToStderr = true;
    // Copied on change, not on every printed line.
    std::shared_ptr<const std::map<int, Logger::Listener>> listeners =
        std::make_shared<const std::map<int, Logger::Listener>>();
    int nextListener = 1;
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

void writeLine(LoggerState& s, const QByteArray& bytes) {
    if (!s.file.isOpen()) {
        s.file.setFileName(s.path);
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
    }
    if (s.file.write(bytes) != bytes.size()) {
        // The file may have been removed or locked: try a fresh handle next time.
        s.file.close();
    }
}

QtMessageHandler previousHandler = nullptr;

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    Logger::print(message);
    if (type == QtFatalMsg) std::abort();
}
}  // namespace

QString Logger::timestampPrefix(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const qint64 sinceEpoch = duration_cast<microseconds>(when.time_since_epoch()).count();
    const qint64 seconds = sinceEpoch / 1'000'000;
    const int millis = static_cast<int>(sinceEpoch / 1000 % 1000);
    const int micros = static_cast<int>(sinceEpoch % 1000);

    // Local-time conversion is the costly part: do it once a second.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedDateTime;
    if (seconds != cachedSecond) {
        cachedSecond = seconds;
        cachedDateTime = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)
                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    QString text;
    text.reserve(cachedDateTime.size() + 12);
    text += QLatin1Char('[');
    text += cachedDateTime;
    text += QLatin1Char('.');
    text += QString::number(millis).rightJustified(3, QLatin1Char('0'));
    if (micros != 0) text += QString::number(micros).rightJustified(3, QLatin1Char('0'));
    text += QStringLiteral("] ");
    return text;
}

void Logger::logToFile(const QString& line) {
    const QByteArray bytes = (timestampPrefix(std::chrono::system_clock::now()) + line + QLatin1Char('\n')).toUtf8();
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    writeLine(s, bytes);
}

void Logger::print(const QString& line) {
    auto& s = state();
    std::shared_ptr<const std::map<int, Listener>> listeners;
    {
        QMutexLocker lock(&s.mutex);
        if (s.printToStderr) {
            const QByteArray out = (line + QLatin1Char('\n')).toUtf8();
            std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
            std::fflush(stderr);
        }
        listeners = s.listeners;
    }
    logToFile(line);
    for (const auto& [id, listener] : *listeners) listener(line);
}

void Logger::setLogFilePath(const QString& path) {
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    s.file.close();
    s.path = path;
}

QString Logger::logFilePath() {
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    return s.path;
}

void Logger::setPrintToStderr(bool enabled) {
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    s.printToStderr = enabled;
}

void Logger::installQtMessageHandler() {
    QtMessageHandler old = qInstallMessageHandler(qtMessageHandler);
    if (old != qtMessageHandler) previousHandler = old;
}

int Logger::addListener(Listener listener) {
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    const int id = s.nextListener++;
    auto updated = std::make_shared<std::map<int, Listener>>(*s.listeners);
    updated->emplace(id, std::move(listener));
    s.listeners = std::move(updated);
    return id;
}

void Logger::removeListener(int id) {
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    auto updated = std::make_shared<std::map<int, Listener>>(*s.listeners);
    updated->erase(id);
    s.listeners = std::move(updated);
}

QString withoutQuery(const QString& urlOrText) {
    qsizetype cut = urlOrText.size();
    const qsizetype q = urlOrText.indexOf(QLatin1Char('?'));
    const qsizetype h = urlOrText.indexOf(QLatin1Char('#'));
    if (q >= 0) cut = std::min(cut, q);
    if (h >= 0) cut = std::min(cut, h);
    return urlOrText.left(cut);
}

QStringList withoutQueries(const QStringList& arguments) {
    QStringList out;
    out.reserve(arguments.size());
    for (const QString& a : arguments) out.append(withoutQuery(a));
    return out;
}

}  // namespace kaleidra
