#include "InstallerFileName.h"

#include <QRegularExpression>

namespace kaleidra {

namespace {

// Room for the ".part" suffix and a long temporary directory within common limits.
constexpr int kMaxChars = 120;

bool isWindowsDeviceName(const QString& name) {
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

}  // namespace

std::optional<QString> safeInstallerFileName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxChars || name.toUtf8().size() > 2 * kMaxChars) return std::nullopt;
    if (name.contains(QLatin1String(".."))) return std::nullopt;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
        if (QStringLiteral("/\\:*?\"<>|").contains(c)) return std::nullopt;
    }
    // Windows drops trailing dots and spaces, so the name would not be the one checked.
    if (name.front().isSpace() || name.back().isSpace() || name.endsWith(QLatin1Char('.'))) return std::nullopt;
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-'))) return std::nullopt;
    if (isWindowsDeviceName(name)) return std::nullopt;
    return name;
}

}  // namespace kaleidra
