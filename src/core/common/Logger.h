#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kaleidra {

// Every diagnostic line goes through klog(): it is printed to standard error and
// appended to the log file ("logs.txt" in the working directory unless changed).
// Appends are one unbuffered write each, so two processes never interleave inside
// a line. Failures to write the file are ignored: logging never breaks the program.
class Logger {
public:
    static void print(const QString& line);

    // Appends one line to the log file; failures are silent.
    static void logToFile(const QString& line);
    static void setLogFilePath(const QString& path);
    static QString logFilePath();
    static void setPrintToStderr(bool enabled);

    // "[2025-03-01T18:04:05.123] " or "[2025-03-01T18:04:05.123456] " in local time.
    static QString timestampPrefix(std::chrono::system_clock::time_point when);

    // Routes qDebug/qWarning/qCritical/qFatal output through print().
    static void installQtMessageHandler();

    // Observers see every printed line (tests capture log output with this).
    using Listener = std::function<void(const QString&)>;
    static int addListener(Listener listener);
    static void removeListener(int id);
};

inline void klog(const QString& line) { Logger::print(line); }

// Log-safe forms of addresses and argument lists: the query and fragment are cut
// off, since a sign-in token travels in the query.
QString withoutQuery(const QString& urlOrText);
QStringList withoutQueries(const QStringList& arguments);

}  // namespace kaleidra
