/*
 * Runs the update flow. checkForUpdates fetches the version answer and records the latest version,
 * artefact paths, installer name and changelog. showUpdateDialog asks the player, and
 * _startUpdateProcess chains download, optional signature fetch, verification, rename to the final
 * name, installer launch and a delayed exit. Every failure goes through updateFailed, which clears
 * updating_ and shows the error over updateContext_. The changelog flow compares the current
 * version with the last seen one in settings. A download needs downloadPath_ and
 * installerFileName_ from an earlier check.
 */
#include "UpdateService.h"

#include "InstallerFileName.h"
#include "UpdatePrompts.h"
#include "VersionAnswer.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"
#include "core/settings/SettingsService.h"
#include "platform/ArtefactVerifier.h"
#include "platform/InstallerLauncher.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace kaleidra {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

const QString kBadAddress = QStringLiteral("La dirección de descarga que indica el servidor no es válida.");

}  // namespace

UpdateService::UpdateService(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

std::optional<QUrl> UpdateService::downloadUrl() const {
    if (!downloadPath_) return std::nullopt;
    // Plain concatenation of the base and the recorded path; empty until an answer has held an
    // artefact URL.
    return QUrl(deps_.baseUrl + *downloadPath_);
}

UpdateService::~UpdateService() = default;

// ---- version check ----

void UpdateService::checkForUpdates(QObject* context, std::function<void(bool)> done) {
    const auto answer = bindToContext(context, std::move(done));
    HttpOptions options;
    // One limit covers the whole version request.
    options.totalTimeout = kVersionLimit;
    deps_.http->get(QUrl(deps_.baseUrl + QStringLiteral("/api/version")), options, this,
                    [this, answer](const HttpResponse& response) {
                        if (!response.hasAnswer()) {
                            klog(QStringLiteral("[UpdateService] Error checking for updates: ") + response.errorText);
                            return answer(false);
                        }
                        // A non-200 status is reported as "no update" and is not logged.
                        if (response.status != 200) return answer(false);
                        const VersionAnswer read = VersionAnswer::read(response.body, deps_.verifier->versionMember());
                        // Recording before the error check keeps whatever parts were read before
                        // the malformed one.
                        record(read);
                        if (read.error) {
                            klog(QStringLiteral("[UpdateService] Error checking for updates: ") + *read.error);
                            return answer(false);
                        }
                        // Without a version, updateAvailable_ keeps its value from any earlier
                        // check.
                        if (!read.version) return answer(false);
                        const QString current = _getCurrentVersion();
                        // latestVersion_ has just been set from read.version by record, so both
                        // hold the same value here.
                        updateAvailable_ = _isNewerVersion(*latestVersion_, current);
                        klog(QStringLiteral("[UpdateService] Current: ") + current + QStringLiteral(", Latest: ") +
                             *latestVersion_ + QStringLiteral(", Update available: ") + boolText(updateAvailable_));
                        answer(updateAvailable_);
                    });
}

// Fields are overwritten only by what this answer holds, up to a malformed part.
void UpdateService::record(const VersionAnswer& read) {
    if (read.version) latestVersion_ = read.version;
    if (read.artefact) {
        if (read.artefact->url) {
            downloadPath_ = read.artefact->url;
            signaturePath_ = read.artefact->signatureUrl.value_or(*read.artefact->url + QStringLiteral(".sig"));
        }
        if (read.artefact->filename) installerFileName_ = read.artefact->filename;
    }
    if (read.changelog) changelog_ = read.changelog;
}

QString UpdateService::_getCurrentVersion() const {
    // appVersion may be an empty function; that counts the same as no version.
    const std::optional<QString> version = deps_.appVersion ? deps_.appVersion() : std::nullopt;
    if (!version || version->trimmed().isEmpty()) {
        klog(QStringLiteral("[UpdateService] Error getting package info: no version information"));
        // With this fallback, any remote version above 1.0.0 counts as an update.
        return QStringLiteral("1.0.0");
    }
    // Drops build metadata. Example: "2.3.1+45" becomes "2.3.1".
    return version->section(QLatin1Char('+'), 0, 0);
}

// Only the first three dot-separated parts count, and a missing or non-numeric part is 0.
// Examples: "1.10" vs "1.9.5" is true because 10 > 9; "1.2" vs "1.2.0" is false; "2.0.0-beta"
// reads its third part as 0.
bool UpdateService::_isNewerVersion(const QString& candidate, const QString& reference) {
    const QStringList a = candidate.split(QLatin1Char('.'));
    const QStringList b = reference.split(QLatin1Char('.'));
    auto part = [](const QStringList& parts, int i) {
        bool ok = false;
        const qint64 n = i < parts.size() ? parts[i].toLongLong(&ok) : 0;
        return ok ? n : 0;
    };
    for (int i = 0; i < 3; ++i) {
        if (part(a, i) > part(b, i)) return true;
        if (part(a, i) < part(b, i)) return false;
    }
    return false;
}

QString UpdateService::_formatBytes(qint64 n) {
    // Examples: 1023 gives "1023 B", 1536 gives "1.5 KB", 1048576 gives "1.0 MB".
    if (n < 1024) return QString::number(n) + QStringLiteral(" B");
    if (n >= 1048576) return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

// ---- changelog ----

void UpdateService::shouldShowChangelog(QObject* context, std::function<void(bool)> done) {
    bool due = false;
    if (!deps_.settings) {
        klog(QStringLiteral("[UpdateService] Error checking changelog: no settings store"));
    } else {
        const std::optional<QString> lastSeen = deps_.settings->getLastSeenVersion();
        const QString current = _getCurrentVersion();
        klog(QStringLiteral("[UpdateService] Stored keys: ") + deps_.settings->storedKeys().join(QStringLiteral(", ")));
        klog(QStringLiteral("[UpdateService] Last seen: ") + lastSeen.value_or(QStringLiteral("null")) +
             QStringLiteral(", Current: ") + current);
        if (!lastSeen) {
            klog(QStringLiteral("[UpdateService] First launch detected, will show changelog"));
            due = true;
        } else if (_isNewerVersion(current, *lastSeen)) {
            klog(QStringLiteral("[UpdateService] New version detected, will show changelog"));
            due = true;
        }
    }
    bindToContext(context, std::move(done)).later(due);
}

void UpdateService::markVersionSeen() {
    if (!deps_.settings) return klog(QStringLiteral("[UpdateService] Error marking version seen: no settings store"));
    const QString version = _getCurrentVersion();
    deps_.settings->setLastSeenVersion(version);
    klog(QStringLiteral("[UpdateService] Marked version ") + version + QStringLiteral(" as seen"));
}

void UpdateService::markChangelogSeen() {
    if (!deps_.settings) return klog(QStringLiteral("[UpdateService] Error marking changelog seen: no settings store"));
    const QString version = _getCurrentVersion();
    deps_.settings->setLastSeenVersion(version);
    klog(QStringLiteral("[UpdateService] Marked version ") + version + QStringLiteral(" as seen"));
}

void UpdateService::showChangelogDialog(QObject* context, std::function<void()> closed) {
    // The check is made for the changelog it records; its result is ignored, so a failed check
    // leaves any changelog recorded earlier.
    checkForUpdates(context, [this, context, closed = std::move(closed)](bool) {
        // Runs only while the context is still shown.
        auto finish = [this, closed] {
            markChangelogSeen();
            if (closed) closed();
        };
        // With no lines, the version is still marked seen and closed still runs.
        if (!changelog_ || changelog_->isEmpty()) return finish();
        deps_.prompts->showChangelog(context, _getCurrentVersion(), *changelog_, finish);
    });
}

// ---- update ----

void UpdateService::showUpdateDialog(QObject* context, std::function<void()> closed) {
    // With nothing to offer, or an update already running, closed still runs later, so callers
    // always get an asynchronous answer.
    if (!updateAvailable_ || !downloadPath_ || updating_) return callLater(this, std::move(closed));
    // The guard becomes null if the screen is destroyed before the player answers, and the update
    // is then not started.
    QPointer<QObject> guard(context);
    deps_.prompts->askToUpdate(context, latestVersion_.value_or(QString()),
                               [this, guard, closed = std::move(closed)](bool accepted) {
                                   if (accepted && guard) _startUpdateProcess(guard);
                                   if (closed) closed();
                               });
}

void UpdateService::_startUpdateProcess(QObject* context) {
    // A second start while one is running is ignored.
    if (updating_) return;
    updating_ = true;
    // Kept for updateFailed, which shows the error dialog only when this is set.
    updateContext_ = context;
    deps_.prompts->showProgress(context, *this);
    _downloadInstaller([this](std::optional<QString> partPath, std::optional<UpdateFailure> failure) {
        if (failure) return updateFailed(*failure);
        // Neither a path nor a failure means nothing could be downloaded, so the progress dialog
        // closes quietly.
        if (!partPath) {
            updating_ = false;
            deps_.prompts->closeProgress();
            return;
        }
        // A verifier that needs no detached signature gets an empty one.
        if (!deps_.verifier->needsDetachedSignature()) return verifyAndPlace(*partPath, {});
        fetchSignature(*partPath, [this, path = *partPath](QByteArray signature) { verifyAndPlace(path, signature); });
    });
}

QUrl UpdateService::backendAddress(const QString& path) const {
    const QUrl base(deps_.baseUrl);
    const QUrl url(deps_.baseUrl + path);
    // A plain path on the backend: "@host", "\\host" or a scheme cannot move it elsewhere.
    const bool same = url.isValid() && path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")) &&
                      url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port() &&
                      url.userInfo().isEmpty();
    return same ? url : QUrl();
}

QString UpdateService::installerPath() const {
    // Callers must have checked that installerFileName_ is set.
    return QDir(deps_.tempDir).absolutePath() + QLatin1Char('/') + *installerFileName_;
}

void UpdateService::_downloadInstaller(PathDone done) {
    if (!downloadPath_ || !installerFileName_) return callLater(this, [done] { done(std::nullopt, std::nullopt); });
    auto refuse = [this, done](UpdateFailure failure) {
        klog(QStringLiteral("[UpdateService] Download failed: ") + failure.detail);
        callLater(this, [done, failure] { done(std::nullopt, failure); });
    };
    // The name is validated before any file is touched.
    if (!safeInstallerFileName(*installerFileName_)) {
        return refuse({QStringLiteral("El nombre del instalador que indica el servidor no es válido."),
                       QStringLiteral("unsafe installer file name")});
    }
    const QUrl url = backendAddress(*downloadPath_);
    if (!url.isValid()) return refuse({kBadAddress, QStringLiteral("the download address leaves the backend")});

    // A fresh state starts the progress at 0.
    download_ = DownloadState{};
    download_.downloading = true;
    const QString finalPath = installerPath();
    if (QFile::exists(finalPath)) QFile::remove(finalPath);
    const QString partPath = finalPath + QStringLiteral(".part");
    // Deleting an earlier download aborts its call and removes its part file.
    delete currentDownload_;
    currentDownload_ = new ArtefactDownload(*deps_.http, download_, this);
    currentDownload_->start(url, partPath, [this, done, partPath](std::optional<UpdateFailure> failure) {
        download_.downloading = false;
        // deleteLater, because this callback runs from inside the download object itself.
        currentDownload_->deleteLater();
        currentDownload_ = nullptr;
        if (failure) {
            klog(QStringLiteral("[UpdateService] Download failed: ") + failure->detail);
            return done(std::nullopt, failure);
        }
        klog(QStringLiteral("[UpdateService] Download complete: ") + partPath);
        done(partPath, std::nullopt);
    });
}

void UpdateService::fetchSignature(const QString& partPath, std::function<void(QByteArray)> next) {
    const QUrl url = signaturePath_ ? backendAddress(*signaturePath_) : QUrl();
    if (!url.isValid()) {
        // Each signature failure removes the part file, so no unverified installer stays behind.
        QFile::remove(partPath);
        return updateFailed({kBadAddress, QStringLiteral("the signature address leaves the backend")});
    }
    HttpOptions options;
    options.totalTimeout = kSignatureLimit;
    options.maxBodyBytes = kMaxSignatureBytes;
    deps_.http->get(url, options, this, [this, partPath, next](const HttpResponse& response) {
        if (!response.isOk()) {
            QFile::remove(partPath);
            const QString detail = response.hasAnswer() ? QStringLiteral("HTTP status %1").arg(response.status)
                                                        : response.errorText;
            return updateFailed({QStringLiteral("No se pudo descargar la firma del paquete."),
                                 QStringLiteral("signature: ") + detail});
        }
        next(response.body);
    });
}

// Nothing is opened before this check; what fails it is deleted at once.
void UpdateService::verifyAndPlace(const QString& partPath, const QByteArray& signature) {
    // The verdict arrives asynchronously through the callback.
    deps_.verifier->verify(partPath, signature, this, [this, partPath](ArtefactVerifier::Verdict verdict) {
        if (!verdict.trusted) {
            QFile::remove(partPath);
            return updateFailed({QStringLiteral("El instalador descargado no tiene una firma válida y se ha eliminado "
                                                "sin abrirlo."),
                                 QStringLiteral("signature check failed: ") + verdict.reason});
        }
        const QString finalPath = installerPath();
        // QFile::rename does not overwrite an existing file, so the old one is removed first.
        if (QFile::exists(finalPath)) QFile::remove(finalPath);
        if (!QFile::rename(partPath, finalPath)) {
            QFile::remove(partPath);
            return updateFailed({QStringLiteral("No se pudo preparar el instalador en la carpeta temporal."),
                                 QStringLiteral("cannot rename the verified download")});
        }
        _runSilentInstaller(finalPath);
    });
}

void UpdateService::_runSilentInstaller(const QString& path) {
    klog(QStringLiteral("[UpdateService] Running silent installer: ") + path);
    if (const std::optional<QString> error = deps_.launcher->start(path)) {
        return updateFailed({QStringLiteral("No se pudo iniciar el instalador."), *error});
    }
    // The program exits with code 0 only after kExitDelay, on the scheduler.
    deps_.scheduler->singleShot(kExitDelay, this, [this] { deps_.exit->exit(0); });
}

void UpdateService::updateFailed(const UpdateFailure& failure) {
    download_.downloading = false;
    // Clearing updating_ lets the player start the update again.
    updating_ = false;
    klog(QStringLiteral("[UpdateService] Update failed: ") + failure.text + QStringLiteral(" (") + failure.detail +
         QLatin1Char(')'));
    // Without a context the failure is only logged.
    if (!updateContext_) return;
    deps_.prompts->closeProgress();
    _showErrorDialog(updateContext_, failure.text);
}

void UpdateService::_showErrorDialog(QObject* context, const QString& message) {
    deps_.prompts->showError(context, message);
}

}  // namespace kaleidra
