#pragma once

#include "ArtefactDownload.h"

#include "core/common/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kaleidra {

class ArtefactVerifier;
class HttpClient;
class InstallerLauncher;
class ProcessExit;
class SettingsService;
class UpdatePrompts;
struct VersionAnswer;

// Asks the backend which version is current, offers it, downloads it into the
// temporary directory, checks its signature and hands it to the installer; after
// a version change it shows the changelog once. One per main window.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kVersionLimit{10000};
    static constexpr Scheduler::Duration kSignatureLimit{30000};
    static constexpr Scheduler::Duration kExitDelay{500};
    static constexpr qint64 kMaxSignatureBytes = 4096;

    struct Deps {
        HttpClient* http = nullptr;
        Scheduler* scheduler = nullptr;
        SettingsService* settings = nullptr;
        QString baseUrl;
        // The product version of the running program ("0.3.0+30"); none when unknown.
        std::function<std::optional<QString>()> appVersion;
        QString tempDir;
        UpdatePrompts* prompts = nullptr;
        ArtefactVerifier* verifier = nullptr;
        InstallerLauncher* launcher = nullptr;
        ProcessExit* exit = nullptr;
    };

    explicit UpdateService(Deps deps, QObject* parent = nullptr);
    ~UpdateService() override;

    // Completions run later, and not at all once `context` is gone.
    void checkForUpdates(QObject* context, std::function<void(bool available)> done);
    void shouldShowChangelog(QObject* context, std::function<void(bool due)> done);
    void markVersionSeen();
    void markChangelogSeen();
    // `closed` runs when the flow has ended (not once the context is gone).
    void showChangelogDialog(QObject* context, std::function<void()> closed = {});
    void showUpdateDialog(QObject* context, std::function<void()> closed = {});

    QString _getCurrentVersion() const;
    static bool _isNewerVersion(const QString& candidate, const QString& reference);
    static QString _formatBytes(qint64 n);

    std::optional<QString> latestVersion() const { return latestVersion_; }
    // The backend base URL followed by the artefact's "url".
    std::optional<QUrl> downloadUrl() const;
    std::optional<QString> installerFileName() const { return installerFileName_; }
    std::optional<QStringList> changelog() const { return changelog_; }
    bool updateAvailable() const { return updateAvailable_; }
    bool updating() const { return updating_; }

    const DownloadState& downloadState() const { return download_; }
    bool downloading() const { return download_.downloading; }
    double progress() const { return download_.progress; }
    qint64 receivedBytes() const { return download_.receivedBytes; }
    qint64 totalBytes() const { return download_.totalBytes; }

private:
    using PathDone = std::function<void(std::optional<QString> path, std::optional<UpdateFailure> failure)>;

    void record(const VersionAnswer& read);
    void _startUpdateProcess(QObject* context);
    void _downloadInstaller(PathDone done);
    void fetchSignature(const QString& partPath, std::function<void(QByteArray)> next);
    void verifyAndPlace(const QString& partPath, const QByteArray& signature);
    void _runSilentInstaller(const QString& path);
    void updateFailed(const UpdateFailure& failure);
    void _showErrorDialog(QObject* context, const QString& message);
    QUrl backendAddress(const QString& path) const;
    QString installerPath() const;

    Deps deps_;
    std::optional<QString> latestVersion_;
    std::optional<QString> downloadPath_;
    std::optional<QString> installerFileName_;
    std::optional<QString> signaturePath_;
    std::optional<QStringList> changelog_;
    bool updateAvailable_ = false;
    bool updating_ = false;
    QPointer<QObject> updateContext_;
    DownloadState download_;
    ArtefactDownload* currentDownload_ = nullptr;
};

}  // namespace kaleidra
