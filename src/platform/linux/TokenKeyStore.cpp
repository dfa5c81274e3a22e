/*
 * Obtains one 32-byte random key per user and hands it to callers asynchronously. fetch queues
 * callers while a single lookup runs; the lookup tries the Secret Service through QtKeychain,
 * falls back to a key file in fallbackDir_ when that service is out of reach, and ends in
 * complete, which caches the key and answers every queued caller. A refusal by the Secret Service
 * ends with no key rather than falling back to the file. Temporary copies of the key are zeroed
 * with sodium_memzero.
 */
#include "TokenKeyStore.h"

#include "core/common/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kaleidra {

namespace {

const QString kKeychainKey = QStringLiteral("token-protection-key");
const QString kKeyFileName = QStringLiteral("token.key");

QByteArray newKey() {
    QByteArray key(TokenKeyStore::kKeyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return key;
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
}

}  // namespace

TokenKeyStore::TokenKeyStore(QString service, QString fallbackDir, QObject* parent)
    : QObject(parent), service_(std::move(service)), fallbackDir_(std::move(fallbackDir)) {
    if (sodium_init() < 0) klog(QStringLiteral("[DataProtector] libsodium could not be initialised"));
}

TokenKeyStore::~TokenKeyStore() {
    if (key_) wipe(*key_);
}

QString TokenKeyStore::defaultFallbackDir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty() || QCoreApplication::applicationName().isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kaleidra");
    }
    return dir;
}

QString TokenKeyStore::keyFilePath() const { return fallbackDir_ + QLatin1Char('/') + kKeyFileName; }

void TokenKeyStore::fetch(QObject* context, Done done) {
    Waiter waiter(context, std::move(done));
    // A cached key is answered through later, so the callback still runs after this call returns.
    if (key_) {
        waiter.later(*key_);
        return;
    }
    waiting_.push_back(std::move(waiter));
    // busy_ keeps a single lookup in flight; callers arriving meanwhile wait for its result.
    if (busy_) return;
    busy_ = true;
    readFromKeychain();
}

void TokenKeyStore::readFromKeychain() {
    auto* job = new QKeychain::ReadPasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(kKeychainKey);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* finished) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        switch (read->error()) {
        case QKeychain::NoError: {
            QByteArray key = read->binaryData();
            // A stored entry of the wrong size is overwritten with a new key, so anything sealed
            // under the old entry can no longer be opened.
            if (key.size() == kKeyBytes) {
                complete(key);
            } else {
                wipe(key);
                writeToKeychain(newKey());
            }
            return;
        }
        case QKeychain::EntryNotFound:
            // A key file from a run without Secret Service still holds the key of the stored token.
            if (QFile::exists(keyFilePath())) {
                useKeyFile(QStringLiteral("kept there by an earlier run"));
            } else {
                writeToKeychain(newKey());
            }
            return;
        // Refusal ends the lookup: no key file is tried and every waiter gets no key.
        case QKeychain::AccessDenied:
            klog(QStringLiteral("[DataProtector] Secret Service refused access: ") + read->errorString());
            complete(std::nullopt);
            return;
        // Any other error, such as no reachable Secret Service, moves to the key file.
        default:
            useKeyFile(QStringLiteral("no Secret Service: ") + read->errorString());
            return;
        }
    });
    job->start();
}

void TokenKeyStore::writeToKeychain(const QByteArray& key) {
    auto* job = new QKeychain::WritePasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(kKeychainKey);
    job->setBinaryData(key);
    // The key is captured by value so the completion handler still has it when the write finishes.
    connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::NoError) {
            complete(key);
        } else if (finished->error() == QKeychain::AccessDenied) {
            klog(QStringLiteral("[DataProtector] Secret Service refused access: ") + finished->errorString());
            complete(std::nullopt);
        } else {
            useKeyFile(QStringLiteral("no Secret Service: ") + finished->errorString());
        }
    });
    job->start();
}

void TokenKeyStore::useKeyFile(const QString& why) {
    std::optional<QByteArray> key = readKeyFile();
    if (!key) {
        key = newKey();
        // A new key that cannot be written is zeroed and not handed out, since a key lost at exit
        // would leave whatever it sealed unreadable.
        if (!writeKeyFile(*key)) {
            wipe(*key);
            complete(std::nullopt);
            return;
        }
    }
    klog(QStringLiteral("[DataProtector] Token key kept in a file only this user can read: ") + keyFilePath() +
         QStringLiteral(" (") + why + QLatin1Char(')'));
    complete(key);
}

std::optional<QByteArray> TokenKeyStore::readKeyFile() const {
    QFile file(keyFilePath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reading one byte more than a key detects an overlong file: 33 bytes is rejected just as 31
    // is.
    QByteArray key = file.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes) {
        wipe(key);
        return std::nullopt;
    }
    return key;
}

bool TokenKeyStore::writeKeyFile(const QByteArray& key) const {
    if (!QDir().mkpath(fallbackDir_)) {
        klog(QStringLiteral("[DataProtector] Cannot create ") + fallbackDir_);
        return false;
    }
    const QByteArray target = QFile::encodeName(keyFilePath());
    // The temporary name carries the process id so two processes do not share a temp file, and a
    // stale one left by an earlier run is removed before the exclusive create.
    const QByteArray temp = target + ".tmp" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    // Created 0600 from the start: there is no moment in which others could read it.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    bool ok = fd >= 0;
    if (ok) {
        ok = ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size();
        // Each of write, fsync and close runs even after an earlier failure, so the descriptor is
        // always closed, and ok stays false once any step fails.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    // rename replaces the target in one step, so a reader sees either the old file or the complete
    // new key, never a partial one.
    if (ok) ok = ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        klog(QStringLiteral("[DataProtector] Cannot write the key file: ") + QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temp.constData());
    }
    return ok;
}

void TokenKeyStore::complete(std::optional<QByteArray> key) {
    busy_ = false;
    if (key) key_ = key;
    // Waiters are moved out first, so a callback that calls fetch again meets an empty queue
    // instead of changing the list being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& waiter : waiting) waiter(key);
    // The passed key is zeroed once every waiter has been handed it.
    if (key) wipe(*key);
}

}  // namespace kaleidra
