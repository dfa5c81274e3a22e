#pragma once

#include "core/common/ContextCallback.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>
#include <vector>


namespace kaleidra {

class HttpClient;
struct HttpResponse;

// The one loader of network pictures (login banner, team logos, server pictures,
// avatars). Pictures are kept decoded in memory and their bytes in a disk cache
// (one file per address), so a picture seen once shows without the network on
// later starts. Two requests
// for one address share a single download.
//
// Results go to callbacks bound to a context object: they run later from the event
// loop (never inside load()) and never once the context is gone. A null image means
// the picture could not be had (no answer, status other than 200, not a picture,
// too large).
class ImageLoader : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QImage&)>;

    static constexpr qint64 kMaxDownloadBytes = 8 * 1024 * 1024;

    // Downloads go through `http`. An empty cache directory keeps them in memory only.
    ImageLoader(HttpClient* http, const QString& cacheDirectory, QObject* parent = nullptr);
    ~ImageLoader() override;

    // Relative addresses ("/static/x.png") are resolved against this one.
    void setBaseUrl(const QUrl& base) { baseUrl_ = base; }
    QUrl resolve(const QUrl& url) const;

    void load(const QUrl& url, QObject* context, Callback done);
    // The decoded picture if it is in memory now.
    QImage cached(const QUrl& url) const;
    // Forgets decoded pictures (the disk cache stays).
    void clearMemory();

    int downloadsStarted() const { return downloadsStarted_; }

private:
    using Waiter = ContextCallback<const QImage&>;
    void finished(const HttpResponse& response, const QString& key);
    void deliver(const Waiter& waiter, const QImage& image);
    void finish(const QString& key, const QImage& image);
    QString diskPath(const QString& key) const;
    void pruneDisk();

    HttpClient* http_;
    QString cacheDirectory_;
    QUrl baseUrl_;
    QCache<QString, QImage> memory_;
    QHash<QString, std::vector<Waiter>> waiting_;
    int downloadsStarted_ = 0;
};

}  // namespace kaleidra
