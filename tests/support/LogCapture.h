#pragma once

#include "core/common/Logger.h"

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

namespace kaleidra::test {

// Collects the log lines printed while it lives (all of them, or only those that
// start with `onlyStartingWith`), and keeps them off standard error.
class LogCapture {
public:
    explicit LogCapture(QString onlyStartingWith = {}) : filter_(std::move(onlyStartingWith)) {
        Logger::setPrintToStderr(false);
        id_ = Logger::addListener([this](const QString& line) {
            if (line.startsWith(filter_)) lines << line;
        });
    }
    ~LogCapture() {
        Logger::removeListener(id_);
        Logger::setPrintToStderr(true);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool has(const QString& line) const { return lines.contains(line); }
    bool hasPrefix(const QString& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
    QStringList startingWith(const QString& prefix) const {
        QStringList out;
        for (const QString& l : lines) {
            if (l.startsWith(prefix)) out << l;
        }
        return out;
    }
    // Lines that hold `needle` anywhere.
    QStringList holding(const QString& needle) const { return lines.filter(needle); }
    void clear() { lines.clear(); }

    QStringList lines;

private:
    QString filter_;
    int id_ = 0;
};

// While it lives the log file is in a scratch folder, so a test run leaves no
// logs.txt behind; the earlier path comes back afterwards.
class ScratchLogFile {
public:
    ScratchLogFile() : previous_(Logger::logFilePath()) { Logger::setLogFilePath(path()); }
    ~ScratchLogFile() {
        Logger::flush();
        Logger::setLogFilePath(previous_);
    }
    ScratchLogFile(const ScratchLogFile&) = delete;
    ScratchLogFile& operator=(const ScratchLogFile&) = delete;

    QString path() const { return dir_.filePath(QStringLiteral("logs.txt")); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace kaleidra::test
