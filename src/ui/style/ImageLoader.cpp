/*
 * Serves images through three layers: a decoded in-memory QCache, a disk directory of raw bytes
 * named by the SHA-256 of the address, and the HTTP client. load() turns away unusable addresses
 * and answers from memory when it can. Otherwise it queues the callback in waiting_ under the
 * address string. Only the first waiter for an address starts a qrc, disk or network fetch.
 * finish() caches a good result and hands it to every queued waiter through Waiter::later.
 */
#include "ImageLoader.h"

#include "core/common/Logger.h"
#include "core/http/HttpClient.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace kaleidra {

namespace {
// Memory ceiling, turned into a KiB cost limit in the constructor.
constexpr qint64 kMemoryBytes = 64LL * 1024 * 1024;
// Disk ceiling, checked by pruneDisk, which runs only when the loader is built.
constexpr qint64 kDiskBytes = 100LL * 1024 * 1024;
// Total time allowed for one download, passed as the request's totalTimeout.
constexpr Scheduler::Duration kTransferLimit{20'000};

// The cost is the size in KiB plus one, so even a tiny image counts, clamped because QCache takes
// int costs. A 256×256 ARGB32 image is 262144 bytes, giving a cost of 257.
int costOf(const QImage& image) { return static_cast<int>(qMin<qint64>(image.sizeInBytes() / 1024 + 1, INT_MAX)); }

// The bytes are taken by value because QBuffer needs a non-const array. Auto-transform applies the
// image's orientation metadata.
QImage decode(QByteArray bytes) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}
}  // namespace

ImageLoader::ImageLoader(HttpClient* http, const QString& cacheDirectory, QObject* parent)
    : QObject(parent), http_(http) {
    memory_.setMaxCost(static_cast<int>(kMemoryBytes / 1024));  // cost in KiB
    // If the directory cannot be created, cacheDirectory_ stays empty, and that turns the disk
    // layer off everywhere.
    if (!cacheDirectory.isEmpty() && QDir().mkpath(cacheDirectory)) {
        cacheDirectory_ = cacheDirectory;
        pruneDisk();
    }
}

QString ImageLoader::diskPath(const QString& key) const {
    if (cacheDirectory_.isEmpty()) return {};
    // The hex digest gives a fixed-length file name with no path separators, one file per distinct
    // address string.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return cacheDirectory_ + QLatin1Char('/') + QString::fromLatin1(hash);
}

// Oldest files go first once the cache grows past its size.
void ImageLoader::pruneDisk() {
    QDir dir(cacheDirectory_);
    // Time sorts newest first and Reversed flips it, so the loop below removes the oldest files
    // until at most 100 MiB remain. With 110 MiB stored, files go from the oldest until the total
    // is 100 MiB or less.
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& file : files) total += file.size();
    for (const QFileInfo& file : files) {
        if (total <= kDiskBytes) break;
        total -= file.size();
        QFile::remove(file.absoluteFilePath());
    }
}

ImageLoader::~ImageLoader() = default;

QUrl ImageLoader::resolve(const QUrl& url) const {
    if (url.isRelative() && baseUrl_.isValid()) return baseUrl_.resolved(url);
    return url;
}

QImage ImageLoader::cached(const QUrl& url) const {
    // Looked up by the resolved address string, the same key that load() uses.
    const QImage* image = memory_.object(resolve(url).toString());
    return image ? *image : QImage();
}

void ImageLoader::clearMemory() { memory_.clear(); }

void ImageLoader::deliver(const Waiter& waiter, const QImage& image) { waiter.later(image); }

void ImageLoader::load(const QUrl& url, QObject* context, Callback done) {
    Waiter waiter(context, std::move(done));
    const QUrl target = resolve(url);
    const QString key = target.toString();
    const QString scheme = target.scheme();
    // Only absolute http, https and qrc addresses are fetched; anything else gets a null image
    // straight away.
    if (!target.isValid() || target.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("qrc"))) {
        deliver(waiter, QImage());
        return;
    }
    if (const QImage* image = memory_.object(key)) {
        deliver(waiter, *image);
        return;
    }
    // The waiter is queued before any fetch starts, so finish() also reaches it when the qrc or
    // disk path completes at once.
    auto& list = waiting_[key];
    list.push_back(std::move(waiter));
    if (list.size() > 1) return;  // a download for this address is running

    if (scheme == QLatin1String("qrc")) {
        // qrc:/a/b.png becomes the resource path :/a/b.png.
        finish(key, QImage(QLatin1Char(':') + target.path()));
        return;
    }
    if (const QString path = diskPath(key); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QImage image = decode(file.readAll());
            // A disk file that cannot be read or decoded falls through to a fresh download, whose
            // bytes then replace it.
            if (!image.isNull()) {
                finish(key, image);
                return;
            }
        }
    }

    HttpOptions options;
    options.totalTimeout = kTransferLimit;
    options.maxBodyBytes = kMaxDownloadBytes;
    // Counts network downloads only; memory, qrc and disk hits do not add to it.
    ++downloadsStarted_;
    http_->get(target, options, this, [this, key](const HttpResponse& response) { finished(response, key); });
}

void ImageLoader::finished(const HttpResponse& response, const QString& key) {
    QImage image;
    if (response.isOk()) {
        image = decode(response.body);
        // Only bytes that decoded are written, so the disk never holds a non-picture. QSaveFile
        // writes to a temporary file and replaces the target only on commit.
        if (!image.isNull() && !cacheDirectory_.isEmpty()) {
            QSaveFile file(diskPath(key));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(response.body);
                file.commit();
            }
        }
    }
    if (image.isNull()) klog(QStringLiteral("[ImageLoader] Could not load picture: ") + withoutQuery(key));
    finish(key, image);
}

void ImageLoader::finish(const QString& key, const QImage& image) {
    // Null images are not cached, so a later load() of the same address tries again.
    if (!image.isNull()) memory_.insert(key, new QImage(image), costOf(image));
    // take() removes the list before delivery, so a later load() of this address starts a new
    // fetch instead of joining this one.
    const auto waiters = waiting_.take(key);
    for (const Waiter& waiter : waiters) deliver(waiter, image);
}

}  // namespace kaleidra
