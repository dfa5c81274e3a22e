/*
 * Serves the compiled-in sample pictures by relative path. The path must fit a strict pattern,
 * avatar names are mapped onto a fixed set of files, and contents are cached by the final path.
 */
#include "StaticAssets.h"

#include <QFile>
#include <QRegularExpression>

namespace kaleidra::devserver {

namespace {
constexpr int kAvatarCount = 6;
}

std::optional<QByteArray> StaticAssets::find(const QString& relativePath) {
    // Plain names only: nothing here can climb out of the picture folder.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,64}(/[A-Za-z0-9_-]{1,64}){0,2}\\.png$"));
    if (!shape.match(relativePath).hasMatch()) return std::nullopt;

    QString path = relativePath;
    if (path.startsWith(QLatin1String("avatars/"))) {
        // mid(8) drops "avatars/" and chopped(4) drops ".png", so "avatars/bob.png" gives "bob".
        // That name becomes avatar-N.png, with N from 1 to 6 chosen by a fixed-seed hash.
        const QString name = path.mid(8).chopped(4);
        if (!name.startsWith(QLatin1String("avatar-"))) {
            const int n = static_cast<int>(qHash(name, 7u) % kAvatarCount) + 1;
            path = QStringLiteral("avatars/avatar-%1.png").arg(n);
        }
    }
    if (auto it = cache_.constFind(path); it != cache_.cend()) return *it;
    QFile file(QStringLiteral(":/devserver/static/") + path);
    // Missing files are not cached, so each miss opens the resource again.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    cache_.insert(path, data);
    return data;
}

}  // namespace kaleidra::devserver
