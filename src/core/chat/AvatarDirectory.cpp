#include "core/chat/AvatarDirectory.h"

#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"

#include <QUrl>
#include <QUrlQuery>

namespace kaleidra {

namespace {
// A lookup the service never answers fails, so the id is not held in flight for ever.
constexpr std::chrono::milliseconds kLookupLimit{15000};
}  // namespace


AvatarDirectory::AvatarDirectory(HttpClient* http, QString thumbnailsUrl, QObject* parent)
    : QObject(parent), http_(http), thumbnailsUrl_(std::move(thumbnailsUrl)) {
    while (thumbnailsUrl_.endsWith(QLatin1Char('/'))) thumbnailsUrl_.chop(1);
}

std::optional<QString> AvatarDirectory::getRobloxAvatarUrl(const QString& robloxId) {
    if (robloxId.isEmpty()) return std::nullopt;
    if (auto it = cache_.constFind(robloxId); it != cache_.cend()) return *it;
    if (!inFlight_.contains(robloxId)) fetch(robloxId);
    return std::nullopt;
}

void AvatarDirectory::fetch(const QString& robloxId) {
    if (!http_) return;
    inFlight_.insert(robloxId);
    QUrl url(thumbnailsUrl_ + QStringLiteral("/v1/users/avatar-headshot"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("userIds"), robloxId);
    query.addQueryItem(QStringLiteral("size"), QStringLiteral("150x150"));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("Png"));
    query.addQueryItem(QStringLiteral("isCircular"), QStringLiteral("false"));
    url.setQuery(query);
    auto fail = [this, robloxId](const QString& error) {
        klog(QStringLiteral("[OverlayChatPage] Error fetching Roblox avatar: ") + error);
        cache_.insert(robloxId, std::nullopt);
    };
    HttpOptions options;
    options.totalTimeout = kLookupLimit;
    http_->get(url, options, this, [this, robloxId, fail](const HttpResponse& response) {
        inFlight_.remove(robloxId);
        if (!response.hasAnswer()) return fail(response.errorText);
        if (response.status != 200) return;
        const auto body = json::parseObject(response.body.toStdString());
        if (!body) return fail(QStringLiteral("FormatException: invalid JSON"));
        const json::Json& data = json::readArray(*body, {"data"});
        if (data.empty()) return;
        const json::Json& first = data.front();
        cache_.insert(robloxId, first.is_object() ? json::readOptionalString(first, {"imageUrl"}) : std::nullopt);
        emit changed();
    });
}

}  // namespace kaleidra
