/*
 * Downloads one URL into a newly created file through HttpClient's streaming callbacks. onHead
 * takes the declared length, onBytes writes each chunk and updates the shared DownloadState, and
 * the completion callback checks the outcome. Each ending goes either through fail or through the
 * success branch; both take done_ with std::exchange, so it runs at most once. created_ marks the
 * file as this object's to delete, which the destructor and fail both rely on through discardFile.
 */
#include "ArtefactDownload.h"

#include "core/http/HttpClient.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace kaleidra {

namespace {

// Maps the transport error kind to the text shown to the player; the client's errorText becomes
// the logged detail. Any other kind gets the generic message.
UpdateFailure networkFailure(const HttpResponse& response) {
    const QString detail = response.errorText;
    switch (response.error) {
    case HttpError::Timeout:
        return {QStringLiteral("El servidor dejó de responder durante la descarga."), detail};
    case HttpError::Connection:
        return {QStringLiteral("Se perdió la conexión con el servidor durante la descarga."), detail};
    case HttpError::Tls:
        return {QStringLiteral("No se pudo establecer una conexión segura con el servidor."), detail};
    default:
        return {QStringLiteral("La descarga no se pudo completar."), detail};
    }
}

}  // namespace

ArtefactDownload::ArtefactDownload(HttpClient& http, DownloadState& state, QObject* parent)
    : QObject(parent), http_(http), state_(state) {}

ArtefactDownload::~ArtefactDownload() {
    // The call is aborted first, then the partial file is closed and removed.
    if (call_) call_->abort();
    discardFile();
}

void ArtefactDownload::start(const QUrl& url, const QString& path, Done done) {
    done_ = std::move(done);
    file_.setFileName(path);
    // Whatever an earlier attempt left goes first. NewOnly refuses a name that
    // reappeared meanwhile (a planted link included) instead of writing through it.
    if (QFile::exists(path) || QFileInfo(path).isSymLink()) QFile::remove(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString detail = file_.errorString();
        // Queued so that done runs after start has returned, as the header promises, rather than
        // re-entering the caller mid-call.
        QMetaObject::invokeMethod(
            this,
            [this, detail] {
                fail({QStringLiteral("No se pudo crear el archivo del instalador en la carpeta temporal."), detail});
            },
            Qt::QueuedConnection);
        return;
    }
    // Only a file this call opened itself may later be removed by discardFile.
    created_ = true;

    HttpOptions options;
    options.connectTimeout = kConnectLimit;
    options.headTimeout = kHeadLimit;
    options.idleTimeout = kStallLimit;
    options.maxBodyBytes = 64 * 1024;  // error pages only: the artefact itself is streamed
    options.onHead = [this](int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
        onHead(status, headers);
    };
    // onBytes returns false after a failed write, and that result is handed back to the client.
    options.onBodyBytes = [this](const QByteArray& chunk) { return onBytes(chunk); };
    call_ = http_.get(url, options, this, [this](const HttpResponse& response) {
        // Cleared first so that fail does not abort a call that has already finished.
        call_ = nullptr;
        // A failed write is reported ahead of the response, because the transfer ended on this
        // side.
        if (writeFailure_) return fail(*writeFailure_);
        if (!response.hasAnswer()) return fail(networkFailure(response));
        if (response.status != 200) {
            return fail({QStringLiteral("El servidor respondió con el código %1.").arg(response.status),
                         QStringLiteral("HTTP status %1").arg(response.status)});
        }
        // Checked only when a length was declared. Example: 1000 declared and 800 received fails
        // with "800 of 1000 bytes".
        if (state_.totalBytes > 0 && state_.receivedBytes != state_.totalBytes) {
            return fail({QStringLiteral("La descarga llegó incompleta."),
                         QStringLiteral("%1 of %2 bytes").arg(state_.receivedBytes).arg(state_.totalBytes)});
        }
        if (!file_.flush()) {
            return fail({QStringLiteral("No se pudo guardar el instalador en la carpeta temporal."),
                         file_.errorString()});
        }
        file_.close();
        // The file is closed and complete, so discardFile and the destructor leave it in place.
        created_ = false;  // complete: it is the caller's now
        if (done_) std::exchange(done_, nullptr)(std::nullopt);
    });
}

void ArtefactDownload::onHead(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
    // A non-200 head is ignored, so the length of an error page never becomes totalBytes.
    if (status != 200) return;
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
        bool ok = false;
        const qint64 length = value.trimmed().toLongLong(&ok);
        // Unparsable, zero or negative values are skipped. Example: " 5242880 " trims to 5242880.
        // If several valid headers appear, the last one wins.
        if (ok && length > 0) state_.totalBytes = length;
    }
}

bool ArtefactDownload::onBytes(const QByteArray& chunk) {
    if (file_.write(chunk) != chunk.size()) {
        writeFailure_ = UpdateFailure{QStringLiteral("No se pudo guardar el instalador en la carpeta temporal."),
                                      file_.errorString()};
        return false;
    }
    state_.receivedBytes += chunk.size();
    if (state_.totalBytes > 0) {
        // Clamped for a server that sends more than it declared. Example: 3 MB of 4 MB gives 0.75.
        state_.progress = std::min(1.0, double(state_.receivedBytes) / double(state_.totalBytes));
    }
    return true;
}

void ArtefactDownload::fail(UpdateFailure failure) {
    if (call_) call_->abort();
    discardFile();
    // The exchange empties done_ before the call, so a later fail or the destructor cannot run it
    // again.
    if (done_) std::exchange(done_, nullptr)(std::move(failure));
}

// Only ever the file this download created.
void ArtefactDownload::discardFile() {
    if (file_.isOpen()) file_.close();
    if (created_) QFile::remove(file_.fileName());
    created_ = false;
}

}  // namespace kaleidra
