#include "LaLigaBlockService.h"

#include "core/common/Logger.h"
#include "core/http/HttpClient.h"

#include <QMetaObject>
#include <QPointer>

namespace kaleidra {

namespace {

LaLigaBlockService* g_instance = nullptr;

HttpOptions headOnly(std::chrono::seconds limit) {
    HttpOptions options;
    options.connectTimeout = limit;
    options.headTimeout = limit;
    options.readBody = false;
    return options;
}

}  // namespace

LaLigaBlockService::LaLigaBlockService(HttpClient* http, QString baseUrl, QUrl probeUrl, QObject* parent)
    : QObject(parent), http_(http), baseUrl_(std::move(baseUrl)), probeUrl_(std::move(probeUrl)) {}

LaLigaBlockService* LaLigaBlockService::instance() { return g_instance; }
void LaLigaBlockService::setInstance(LaLigaBlockService* service) { g_instance = service; }

void LaLigaBlockService::checkApiHealth(QObject* context, std::function<void(bool)> done) {
    klog(QStringLiteral("[LaLigaBlockService] Checking API health..."));
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    http_->get(QUrl(baseUrl_ + QStringLiteral("/health")), headOnly(kHealthLimit), this,
               [this, bound, guard, done = std::move(done)](const HttpResponse& response) {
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
                   if (!bound || !guard.isNull()) done(backendReachable_);
               });
}

void LaLigaBlockService::isLikelyLaLigaBlock(QObject* context, std::function<void(bool)> done) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    if (backendReachable_) {
        QMetaObject::invokeMethod(
            this, [bound, guard, done = std::move(done)] {
                if (!bound || !guard.isNull()) done(false);
            },
            Qt::QueuedConnection);
        return;
    }
    http_->get(probeUrl_, headOnly(kProbeLimit), this, [bound, guard, done = std::move(done)](const HttpResponse& r) {
        bool likely = false;
        if (r.isOk()) {
            klog(QStringLiteral("[LaLigaBlockService] Internet works, our API is specifically blocked"));
            likely = true;
        } else if (!r.hasAnswer()) {
            klog(QStringLiteral("[LaLigaBlockService] Cannot reach Google either: ") + r.errorText);
        }
        if (!bound || !guard.isNull()) done(likely);
    });
}

void LaLigaBlockService::checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    checkApiHealth(this, [this, bound, guard, done = std::move(done)](bool healthy) mutable {
        if (bound && guard.isNull()) return;
        if (healthy) {
            done(LaLigaBlockResult{});
            return;
        }
        const std::optional<QString> detail = failureDetail_;
        isLikelyLaLigaBlock(this, [bound, guard, detail, done = std::move(done)](bool likely) {
            if (bound && guard.isNull()) return;
            done(LaLigaBlockResult{true, likely, detail});
        });
    });
}

}  // namespace kaleidra
