#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kaleidra {

// Every diagnostic line goes through klog(): it is printed to standard error and
// appended to the log file ("logs.txt" in the working directory unless changed).
// The caller only formats the line; a writer thread does the writing, in order, in
// appends of whole lines, so two processes never interleave inside a line. The
// queue is bounded (a caller that outruns the disk waits; nothing is dropped) and
// is drained at exit. Failures to write the file are ignored: logging never breaks
// the program.
class Logger {
public:
    static void print(const QString& line);

    // Appends one line to the log file; failures are silent.
    static void logToFile(const QString& line);
    static void setLogFilePath(const QString& path);
    static QString logFilePath();
    static void setPrintToStderr(bool enabled);

    // Returns once every line printed before the call is written; call it before
    // ending the process abnormally (abort) so the last lines are not lost.
    static void flush();
    // Drains the queue and ends the writer; later lines are written in place.
    // Runs by itself at exit.
    static void shutdown();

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
