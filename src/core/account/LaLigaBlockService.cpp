/*
 * Tells a backend blocked by the network apart from a lack of connectivity. checkApiHealth
 * requests baseUrl_ + "/health" without reading a body, and records the outcome in
 * backendReachable_ and failureDetail_. isLikelyLaLigaBlock probes probeUrl_, but only while the
 * backend is recorded as unreachable. checkForLaLigaBlock chains the two checks and packs blocked,
 * likely and the detail into one result. All completions are bound to the given context and
 * delivered later.
 */
#include "LaLigaBlockService.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"

namespace kaleidra {

namespace {

HttpOptions headOnly(std::chrono::seconds limit) {
    HttpOptions options;
    // The same limit bounds connecting and waiting for the response head, so a health check may
    // take up to twice kHealthLimit before it times out.
    options.connectTimeout = limit;
    options.headTimeout = limit;
    options.readBody = false;
    return options;
}

}  // namespace

LaLigaBlockService::LaLigaBlockService(HttpClient* http, QString baseUrl, QUrl probeUrl, QObject* parent)
    : QObject(parent), http_(http), baseUrl_(std::move(baseUrl)), probeUrl_(std::move(probeUrl)) {}

void LaLigaBlockService::checkApiHealth(QObject* context, std::function<void(bool)> done) {
    klog(QStringLiteral("[LaLigaBlockService] Checking API health..."));
    http_->get(QUrl(baseUrl_ + QStringLiteral("/health")), headOnly(kHealthLimit), this,
               [this, done = bindToContext(context, std::move(done))](const HttpResponse& response) {
                   // A success clears any earlier detail. Any other status still counts as
                   // unreachable, and the detail carries it, for example "API returned status
                   // 503".
                   if (response.isOk()) {
                       klog(QStringLiteral("[LaLigaBlockService] API is reachable"));
                       backendReachable_ = true;
                       failureDetail_.reset();
                   } else if (response.hasAnswer()) {
                       const QString status = QString::number(response.status);
                       klog(QStringLiteral("[LaLigaBlockService] API returned status ") + status);
                       backendReachable_ = false;
                       failureDetail_ = QStringLiteral("API returned status ") + status;
                   } else {
                       QString kind;
                       // Known transport failures get fixed detail texts; any other failure keeps
                       // the client's own error text.
                       switch (response.error) {
                       case HttpError::Connection:
                           kind = QStringLiteral("SocketException: ");
                           failureDetail_ = kDetailSocket;
                           break;
                       case HttpError::Timeout:
                           kind = QStringLiteral("TimeoutException: ");
                           failureDetail_ = kDetailTimeout;
                           break;
                       case HttpError::Tls:
                           kind = QStringLiteral("HandshakeException: ");
                           failureDetail_ = kDetailTls;
                           break;
                       default:
                           kind = QStringLiteral("Unknown error: ");
                           failureDetail_ = response.errorText;
                           break;
                       }
                       klog(QStringLiteral("[LaLigaBlockService] ") + kind + response.errorText);
                       backendReachable_ = false;
                   }
                   // `done` gets the stored flag, so backendReachable() agrees with the answer
                   // just given.
                   done(backendReachable_);
               });
}

void LaLigaBlockService::isLikelyLaLigaBlock(QObject* context, std::function<void(bool)> done) {
    auto answer = bindToContext(context, std::move(done));
    // The cached flag decides whether to probe. Before any health check it is false, so the probe
    // runs.
    if (backendReachable_) {
        answer.later(false);
        return;
    }
    http_->get(probeUrl_, headOnly(kProbeLimit), this, [done = std::move(answer)](const HttpResponse& r) {
        bool likely = false;
        // Only the probe succeeding while the backend failed marks a likely block. A probe that
        // answers with an error status, or gets no answer, is not one.
        if (r.isOk()) {
            klog(QStringLiteral("[LaLigaBlockService] Internet works, our API is specifically blocked"));
            likely = true;
        } else if (!r.hasAnswer()) {
            klog(QStringLiteral("[LaLigaBlockService] Cannot reach Google either: ") + r.errorText);
        }
        done(likely);
    });
}

void LaLigaBlockService::checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done) {
    checkApiHealth(this, [this, done = bindToContext(context, std::move(done))](bool healthy) mutable {
        // The outer completion is bound to this service, so the check runs to its end. The
        // caller's context is tested here, and when it is gone the probe is skipped.
        if (!done.alive()) return;
        if (healthy) {
            done(LaLigaBlockResult{});
            return;
        }
        // The detail is copied now, because another health check could change failureDetail_
        // before the probe answers.
        const std::optional<QString> detail = failureDetail_;
        isLikelyLaLigaBlock(this, [detail, done = std::move(done)](bool likely) {
            done(LaLigaBlockResult{true, likely, detail});
        });
    });
}

}  // namespace kaleidra
