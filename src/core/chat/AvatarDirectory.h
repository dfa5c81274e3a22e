#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace kaleidra {

class HttpClient;

// Roblox avatar addresses looked up on the thumbnails service
// ("/v1/users/avatar-headshot"), one lookup per Roblox id at a time. A found
// address, or a lookup that failed, is kept for the page's life; a status other
// than 200 or an empty "data" keeps nothing, so the next redraw asks again.
// The picture itself is loaded by the image loader.
class AvatarDirectory final : public QObject {
    Q_OBJECT
public:
    // `thumbnailsUrl`: the service's base address (the build-time setting).
    AvatarDirectory(HttpClient* http, QString thumbnailsUrl, QObject* parent = nullptr);

    // `getRobloxAvatarUrl`: the cached address, none (cached absence, or not known
    // yet: a lookup starts unless one is running).
    std::optional<QString> getRobloxAvatarUrl(const QString& robloxId);
    bool isCached(const QString& robloxId) const { return cache_.contains(robloxId); }
    bool isInFlight(const QString& robloxId) const { return inFlight_.contains(robloxId); }

signals:
    // An address arrived: redraw.
    void changed();

private:
    void fetch(const QString& robloxId);

    HttpClient* http_;
    QString thumbnailsUrl_;
    QHash<QString, std::optional<QString>> cache_;
    QSet<QString> inFlight_;
};

}  // namespace kaleidra
