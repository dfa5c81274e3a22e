#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace kaleidra::devserver {

// The sample pictures, compiled into the program: "banner.png", "teams/<code>.png",
// "servers/<name>.png" and "avatars/<anything>.png" (any name gets one of a few
// avatars, always the same one for the same name).
class StaticAssets {
public:
    std::optional<QByteArray> find(const QString& relativePath);

private:
    QHash<QString, QByteArray> cache_;
};

}  // namespace kaleidra::devserver
