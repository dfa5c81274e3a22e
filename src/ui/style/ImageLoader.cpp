#include "ImageLoader.h"

#include "core/common/Logger.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kaleidra {

namespace {
ImageLoader* g_instance = nullptr;
constexpr qint64 kMemoryBytes = 64LL * 1024 * 1024;
constexpr qint64 kDiskBytes = 100LL * 1024 * 1024;
constexpr int kTransferTimeoutMs = 20'000;

int costOf(const QImage& image) { return static_cast<int>(qMin<qint64>(image.sizeInBytes() / 1024 + 1, INT_MAX)); }
}  // namespace

ImageLoader::ImageLoader(const QString& cacheDirectory, QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    memory_.setMaxCost(static_cast<int>(kMemoryBytes / 1024));  // cost in KiB
    if (!cacheDirectory.isEmpty()) {
        diskCache_ = new QNetworkDiskCache(this);
        diskCache_->setCacheDirectory(cacheDirectory);
        diskCache_->setMaximumCacheSize(kDiskBytes);
        network_->setCache(diskCache_);
    }
}

ImageLoader::~ImageLoader() {
    if (g_instance == this) g_instance = nullptr;
}

ImageLoader* ImageLoader::instance() { return g_instance; }
void ImageLoader::setInstance(ImageLoader* loader) { g_instance = loader; }

QUrl ImageLoader::resolve(const QUrl& url) const {
    if (url.isRelative() && baseUrl_.isValid()) return baseUrl_.resolved(url);
    return url;
}

QImage ImageLoader::cached(const QUrl& url) const {
    const QImage* image = memory_.object(resolve(url).toString());
    return image ? *image : QImage();
}

void ImageLoader::clearMemory() { memory_.clear(); }

void ImageLoader::deliver(const Waiter& waiter, const QImage& image) {
    QObject* target = waiter.bound ? waiter.context.data() : this;
    if (!target) return;
    QPointer<QObject> guard = waiter.context;
    const bool bound = waiter.bound;
    Callback done = waiter.done;
    QMetaObject::invokeMethod(
        target,
        [guard, bound, done, image] {
            if (bound && guard.isNull()) return;
            if (done) done(image);
        },
        Qt::QueuedConnection);
}

void ImageLoader::load(const QUrl& url, QObject* context, Callback done) {
    Waiter waiter{context, context != nullptr, std::move(done)};
    const QUrl target = resolve(url);
    const QString key = target.toString();
    const QString scheme = target.scheme();
    if (!target.isValid() || target.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("qrc"))) {
        deliver(waiter, QImage());
        return;
    }
    if (const QImage* image = memory_.object(key)) {
        deliver(waiter, *image);
        return;
    }
    auto& list = waiting_[key];
    list.push_back(std::move(waiter));
    if (list.size() > 1) return;  // a download for this address is running

    if (scheme == QLatin1String("qrc")) {
        QImage image(QLatin1Char(':') + target.path());
        if (!image.isNull()) memory_.insert(key, new QImage(image), costOf(image));
        const auto waiters = waiting_.take(key);
        for (const Waiter& w : waiters) deliver(w, image);
        return;
    }

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    ++downloadsStarted_;
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDownloadBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
}

void ImageLoader::finished(QNetworkReply* reply, const QString& key) {
    reply->deleteLater();
    QImage image;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        QByteArray bytes = reply->readAll();
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (image.isNull()) {
        klog(QStringLiteral("[ImageLoader] Could not load picture: ") + withoutQuery(key));
    } else {
        memory_.insert(key, new QImage(image), costOf(image));
    }
    const auto waiters = waiting_.take(key);
    for (const Waiter& waiter : waiters) deliver(waiter, image);
}

}  // namespace kaleidra
