#pragma once

#include "core/common/Scheduler.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

namespace kaleidra {

class HttpCall;
class HttpClient;

// What the progress dialog reads while an update is downloaded.
struct DownloadState {
    bool downloading = false;
    double progress = 0.0;  // received / total; stays 0.0 when no total is declared
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;  // the declared length, 0 when none is declared
};

// Why a step of the update failed: `text` is shown to the player, `detail` logged.
struct UpdateFailure {
    QString text;
    QString detail;
};

// Streams one artefact to a file as it arrives; nothing is held whole in memory.
// The file is created new (an old one of that name is removed first) and removed
// again on any failure, so only a complete download is ever left behind.
class ArtefactDownload : public QObject {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kConnectLimit{15000};
    static constexpr Scheduler::Duration kHeadLimit{30000};
    // A server that stops sending for this long ends the download.
    static constexpr Scheduler::Duration kStallLimit{30000};

    using Done = std::function<void(std::optional<UpdateFailure> failure)>;

    ArtefactDownload(HttpClient& http, DownloadState& state, QObject* parent = nullptr);
    ~ArtefactDownload() override;

    // `done` runs once, later, unless this object is deleted first (the file is then removed).
    void start(const QUrl& url, const QString& path, Done done);

private:
    void onHead(int status, const QList<QPair<QByteArray, QByteArray>>& headers);
    bool onBytes(const QByteArray& chunk);
    void fail(UpdateFailure failure);
    void discardFile();

    HttpClient& http_;
    DownloadState& state_;
    QFile file_;
    QPointer<HttpCall> call_;
    bool created_ = false;
    std::optional<UpdateFailure> writeFailure_;
    Done done_;
};

}  // namespace kaleidra
