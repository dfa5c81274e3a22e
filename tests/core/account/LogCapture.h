/*
 * Silences stderr printing and collects every Logger line into `lines` while it lives. On
 * destruction it removes its listener and turns stderr printing back on. Copying is deleted
 * because the listener captures this.
 */
#pragma once

#include "core/common/Logger.h"

#include <QStringList>

namespace kaleidra::test {

// Collects every log line printed while it lives.
class LogCapture {
public:
    LogCapture() {
        Logger::setPrintToStderr(false);
        id_ = Logger::addListener([this](const QString& line) { lines << line; });
    }
    ~LogCapture() {
        Logger::removeListener(id_);
        // Turns stderr printing back on whatever it was before the capture.
        Logger::setPrintToStderr(true);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool has(const QString& line) const { return lines.contains(line); }
    bool hasPrefix(const QString& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
    // Lines that hold `needle` anywhere.
    QStringList holding(const QString& needle) const {
        QStringList out;
        for (const QString& l : lines) {
            if (l.contains(needle)) out << l;
        }
        return out;
    }

    QStringList lines;

private:
    int id_ = 0;
};

}  // namespace kaleidra::test
