// Shared start-up of the libFuzzer targets: a Qt application without a display
// and a log that goes nowhere.
#pragma once

#include "core/common/Logger.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kaleidra::fuzz {

inline void initQt(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QCoreApplication(*argc, *argv);
    Logger::setPrintToStderr(false);
    Logger::setLogFilePath(QStringLiteral("/dev/null"));
}

inline QString text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Keeps the decoders' results observable so the work is not optimised away.
inline std::size_t sink = 0;

}  // namespace kaleidra::fuzz
