#include "DeepLinkService.h"

#include "SessionService.h"

#include "core/common/Logger.h"
#include "platform/DeepLinkSource.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrlQuery>

namespace kaleidra {

namespace {

DeepLinkService* g_instance = nullptr;

// Calls `done` later, unless `context` was given and is gone by then.
std::function<void()> guarded(QObject* self, QObject* context, std::function<void()> done) {
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    QPointer<QObject> owner(self);
    return [owner, bound, guard, done = std::move(done)] {
        if (!done || (bound && guard.isNull()) || owner.isNull()) return;
        QMetaObject::invokeMethod(
            owner.data(), [bound, guard, done] {
                if (!bound || !guard.isNull()) done();
            },
            Qt::QueuedConnection);
    };
}

QString linkForLog(const QUrl& uri) { return withoutQuery(uri.toString(QUrl::FullyEncoded)); }

}  // namespace

DeepLinkService::DeepLinkService(SessionService* session, DeepLinkSource* source, QObject* parent)
    : QObject(parent), session_(session), source_(source) {}

DeepLinkService* DeepLinkService::instance() { return g_instance; }
void DeepLinkService::setInstance(DeepLinkService* service) { g_instance = service; }

void DeepLinkService::initialize(QObject* context, std::function<void()> done) {
    auto finish = guarded(this, context, std::move(done));
    if (attached_ || !source_) {
        finish();
        return;
    }
    attached_ = true;
    checkInitialLink(this, [this, finish] {
        subscriptions_.push_back(source_->links().subscribe(this, [this](const QString& link) {
            klog(QStringLiteral("[DeepLinkHandler] URI stream event: ") + withoutQuery(link));
            handleDeepLink(QUrl(link));
        }));
        subscriptions_.push_back(source_->errors().subscribe(this, [](const QString& error) {
            klog(QStringLiteral("[DeepLinkHandler] URI stream error: ") + withoutQuery(error));
        }));
        finish();
    });
}

void DeepLinkService::checkInitialLink(QObject* context, std::function<void()> done) {
    source_->initialLink(context, [this, done = std::move(done)](std::optional<QString> link, QString error) {
        if (!error.isEmpty()) {
            klog(QStringLiteral("[DeepLinkHandler] Error getting initial link: ") + withoutQuery(error));
            done();
            return;
        }
        klog(QStringLiteral("[DeepLinkHandler] Initial app link: ") + (link ? withoutQuery(*link) : QStringLiteral("null")));
        if (!link) {
            done();
            return;
        }
        handleDeepLink(QUrl(*link), this, done);
    });
}

void DeepLinkService::handleCommandLineArgs(const QStringList& args, QObject* context, std::function<void()> done) {
    auto finish = guarded(this, context, std::move(done));
    // Every argument without its query: a token may hide in any of them.
    klog(QStringLiteral("[DeepLink] Checking args for deep link: [") + withoutQueries(args).join(QStringLiteral(", ")) +
         QLatin1Char(']'));
    for (const QString& arg : args) {
        if (!arg.startsWith(kScheme)) continue;
        klog(QStringLiteral("[DeepLink] Found deep link in args: ") + withoutQuery(arg));
        const QUrl uri(arg, QUrl::StrictMode);
        if (!uri.isValid()) continue;
        handleDeepLink(uri, this, finish);
        return;
    }
    finish();
}

void DeepLinkService::handleDeepLink(const QUrl& uri, QObject* context, std::function<void()> done) {
    auto finish = guarded(this, context, std::move(done));
    klog(QStringLiteral("[DeepLinkHandler] Handling deep link: ") + linkForLog(uri));
    const QString token = QUrlQuery(uri).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty()) {
        finish();
        return;
    }
    klog(QStringLiteral("[DeepLinkHandler] Token received"));
    session_->saveToken(token, this, [token, finish](bool saved) {
        if (saved) {
            SessionService::tokenReceivedNotifier().set(token);
            klog(QStringLiteral("[DeepLinkHandler] Token saved and notifier triggered"));
        } else {
            klog(QStringLiteral("[DeepLinkHandler] Error: the token could not be saved"));
        }
        finish();
    });
}

}  // namespace kaleidra
