/*
 * Adapts WinmmSoundPlayer for Qt callers. Paths are converted to native separators, and the
 * player's empty-on-success texts become optional error strings.
 */
#include "WinmmSoundAdapter.h"

#include <QDir>

namespace kaleidra {

namespace {
std::optional<QString> errorOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return QString::fromStdString(text);
}
}  // namespace

// api_ is declared before player_, so the table is bound before player_ takes a reference to it.
WinmmSoundAdapter::WinmmSoundAdapter(QObject* parent)
    : QObject(parent), api_(win32::WinmmApi::bindSystem()), player_(api_) {}

std::optional<QString> WinmmSoundAdapter::bind() {
    if (player_.bind()) return std::nullopt;
    return QStringLiteral("Beep or PlaySoundW is not available");
}

std::optional<QString> WinmmSoundAdapter::playFile(const QString& path) {
    return errorOf(player_.playFile(QDir::toNativeSeparators(path).toStdWString()));
}

std::optional<QString> WinmmSoundAdapter::beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    return errorOf(player_.beep(frequencyHz, durationMs));
}

}  // namespace kaleidra
