#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace kaleidra {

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

    // An empty cache directory keeps downloads in memory only.
    explicit ImageLoader(const QString& cacheDirectory, QObject* parent = nullptr);
    ~ImageLoader() override;

    static ImageLoader* instance();
    static void setInstance(ImageLoader* loader);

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
    struct Waiter {
        QPointer<QObject> context;
        bool bound = false;
        Callback done;
    };
    void finished(QNetworkReply* reply, const QString& key);
    void deliver(const Waiter& waiter, const QImage& image);
    void finish(const QString& key, const QImage& image);
    QString diskPath(const QString& key) const;
    void pruneDisk();

    QNetworkAccessManager* network_;
    QString cacheDirectory_;
    QUrl baseUrl_;
    QCache<QString, QImage> memory_;
    QHash<QString, std::vector<Waiter>> waiting_;
    int downloadsStarted_ = 0;
};

}  // namespace kaleidra
