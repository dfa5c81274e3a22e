#include "SessionService.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"
#include "core/settings/PreferencesStore.h"
#include "platform/DataProtector.h"

#include <QUrl>

namespace kaleidra {

namespace {
// A backend that accepts and never answers must not keep the login page checking for ever.
constexpr std::chrono::milliseconds kCheckLimit{15000};
}  // namespace

QString withoutSecret(QString text, const QString& secret) {
    if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
    // Percent-encoded forms travel in addresses.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    if (!encoded.isEmpty() && encoded != secret) text.replace(encoded, QStringLiteral("***"));
    return text;
}

SessionService::SessionService(PreferencesStore* preferences, DataProtector* protector, HttpClient* http,
                               QString baseUrl, QObject* parent)
    : QObject(parent), preferences_(preferences), protector_(protector), http_(http), baseUrl_(std::move(baseUrl)) {}

void SessionService::saveToken(const QString& token, QObject* context, std::function<void(bool)> done) {
    const quint64 generation = ++writeGeneration_;
    protector_->protect(token.toUtf8(), this, [this, generation, done = bindToContext(context, std::move(done))](
                                                  std::optional<QString> stored) {
        bool saved = false;
        if (!stored) {
            klog(QStringLiteral("[SessionService] Could not protect the token; it was not saved"));
        } else if (generation != writeGeneration_) {
            // A later save or a clear came first; it wins.
            saved = true;
        } else {
            preferences_->setString(kTokenKey, *stored);
            klog(QStringLiteral("[SessionService] Token saved"));
            saved = true;
        }
        done(saved);
    });
}

void SessionService::getToken(QObject* context, std::function<void(std::optional<QString>)> done) {
    const std::optional<QString> stored = preferences_->getString(kTokenKey);
    if (!stored) {
        bindToContext(context, std::move(done)).later(std::nullopt);
        return;
    }
    protector_->unprotect(*stored, this, [this, stored = *stored, done = bindToContext(context, std::move(done))](
                                             DataProtector::Unprotected result) {
        std::optional<QString> token;
        switch (result.status) {
        case DataProtector::Unprotected::Status::Ok:
            token = QString::fromUtf8(result.plain);
            break;
        case DataProtector::Unprotected::Status::NotProtected:
            // Written in the clear by an earlier installation: use it, store it protected.
            token = stored;
            rewriteProtected(stored);
            break;
        case DataProtector::Unprotected::Status::Unavailable:
            klog(QStringLiteral("[SessionService] Token protection unavailable; the stored token cannot be read"));
            break;
        }
        done(token);
    });
}

void SessionService::rewriteProtected(const QString& legacy) {
    if (legacy.isEmpty()) return;
    klog(QStringLiteral("[SessionService] Stored token was not protected; storing it protected"));
    const quint64 generation = writeGeneration_;
    protector_->protect(legacy.toUtf8(), this, [this, legacy, generation](std::optional<QString> stored) {
        // Only if nothing was saved or cleared in between.
        if (!stored || generation != writeGeneration_ || preferences_->getString(kTokenKey) != legacy) return;
        preferences_->setString(kTokenKey, *stored);
    });
}

void SessionService::clearToken(QObject* context, std::function<void()> done) {
    ++writeGeneration_;
    preferences_->remove(kTokenKey);
    klog(QStringLiteral("[SessionService] Token cleared"));
    callLater(context, std::move(done));
}

void SessionService::checkSession(QObject* context, std::function<void(std::optional<SessionUser>)> done) {
    getToken(this, [this, done = bindToContext(context, std::move(done))](std::optional<QString> token) mutable {
        if (!done.alive()) return;
        if (!token || token->isEmpty()) {
            klog(QStringLiteral("[SessionService] No token stored"));
            done(std::nullopt);
            return;
        }
        klog(QStringLiteral("[SessionService] Checking session with token..."));
        // Encoded as a query value so that no character of the token can change the request.
        const QUrl url(baseUrl_ + QStringLiteral("/token-session?token=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(*token)));
        const QString secret = *token;
        HttpOptions options;
        options.totalTimeout = kCheckLimit;
        http_->get(url, options, done.context() ? done.context() : this,
                   [secret, done = std::move(done)](const HttpResponse& response) {
                       if (!done.alive()) return;
                       if (!response.hasAnswer()) {
                           klog(QStringLiteral("[SessionService] Error checking session: ") +
                                withoutSecret(response.errorText, secret));
                           done(std::nullopt);
                           return;
                       }
                       klog(QStringLiteral("[SessionService] Response status: ") + QString::number(response.status));
                       if (response.status == 200) {
                           const auto body = json::parse(response.text());
                           if (!body || !body->is_object()) {
                               klog(QStringLiteral("[SessionService] Error checking session: the answer is not a "
                                                   "JSON object"));
                               done(std::nullopt);
                               return;
                           }
                           const json::Json* user = json::member(*body, {"user"});
                           if (user) {
                               QString why;
                               auto parsed = SessionUser::fromJson(*user, &why);
                               if (!parsed) {
                                   klog(QStringLiteral("[SessionService] Error checking session: invalid user: ") + why);
                                   done(std::nullopt);
                                   return;
                               }
                               klog(QStringLiteral("[SessionService] Valid session found"));
                               done(std::move(parsed));
                               return;
                           }
                       }
                       klog(QStringLiteral("[SessionService] No valid session"));
                       done(std::nullopt);
                   });
    });
}

}  // namespace kaleidra
