#include "ImageLoader.h"

#include "core/common/Logger.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace kaleidra {

namespace {
ImageLoader* g_instance = nullptr;
constexpr qint64 kMemoryBytes = 64LL * 1024 * 1024;
constexpr qint64 kDiskBytes = 100LL * 1024 * 1024;
constexpr int kTransferTimeoutMs = 20'000;

int costOf(const QImage& image) { return static_cast<int>(qMin<qint64>(image.sizeInBytes() / 1024 + 1, INT_MAX)); }

QImage decode(QByteArray bytes) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}
}  // namespace

ImageLoader::ImageLoader(const QString& cacheDirectory, QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    memory_.setMaxCost(static_cast<int>(kMemoryBytes / 1024));  // cost in KiB
    if (!cacheDirectory.isEmpty() && QDir().mkpath(cacheDirectory)) {
        cacheDirectory_ = cacheDirectory;
        pruneDisk();
    }
}

QString ImageLoader::diskPath(const QString& key) const {
    if (cacheDirectory_.isEmpty()) return {};
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return cacheDirectory_ + QLatin1Char('/') + QString::fromLatin1(hash);
}

// Oldest files go first once the cache grows past its size.
void ImageLoader::pruneDisk() {
    QDir dir(cacheDirectory_);
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& file : files) total += file.size();
    for (const QFileInfo& file : files) {
        if (total <= kDiskBytes) break;
        total -= file.size();
        QFile::remove(file.absoluteFilePath());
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
        finish(key, QImage(QLatin1Char(':') + target.path()));
        return;
    }
    if (const QString path = diskPath(key); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QImage image = decode(file.readAll());
            if (!image.isNull()) {
                finish(key, image);
                return;
            }
        }
    }

    QNetworkRequest request(target);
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
        const QByteArray bytes = reply->readAll();
        image = decode(bytes);
        if (!image.isNull() && !cacheDirectory_.isEmpty()) {
            QSaveFile file(diskPath(key));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(bytes);
                file.commit();
            }
        }
    }
    if (image.isNull()) klog(QStringLiteral("[ImageLoader] Could not load picture: ") + withoutQuery(key));
    finish(key, image);
}

void ImageLoader::finish(const QString& key, const QImage& image) {
    if (!image.isNull()) memory_.insert(key, new QImage(image), costOf(image));
    const auto waiters = waiting_.take(key);
    for (const Waiter& waiter : waiters) deliver(waiter, image);
}

}  // namespace kaleidra
