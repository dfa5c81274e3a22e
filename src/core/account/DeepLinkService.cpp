/*
 * Takes the sign-in token out of deep links and hands it to SessionService. Links come from three
 * places: the start-up arguments (handleCommandLineArgs), the link the platform reports the
 * program was opened with (checked once by initialize), and the later links the source streams.
 * Every path ends in handleLink. It saves the token and, only after a successful save, sets the
 * session's token notifier. Completions are bound to a context so that they run later and are
 * dropped once that context is gone.
 */
#include "DeepLinkService.h"

#include "SessionService.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"
#include "platform/DeepLinkSource.h"

#include <QUrlQuery>

namespace kaleidra {

namespace {

// Calls `done` later, unless `context` was given and is gone by then.
std::function<void()> finishLater(QObject* context, std::function<void()> done) {
    return [done = bindToContext(context, std::move(done))] { done.later(); };
}

// Links are logged without their query, where the token travels.
QString linkForLog(const QUrl& uri) { return withoutQuery(uri.toString(QUrl::FullyEncoded)); }

}  // namespace

DeepLinkService::DeepLinkService(SessionService* session, DeepLinkSource* source, QObject* parent)
    : QObject(parent), session_(session), source_(source) {}

void DeepLinkService::initialize(QObject* context, std::function<void()> done) {
    auto finish = finishLater(context, std::move(done));
    // A second call, or a service with no source, just completes. attached_ keeps the streams from
    // being subscribed twice.
    if (attached_ || !source_) {
        finish();
        return;
    }
    attached_ = true;
    // The streams are subscribed only after the initial link has been dealt with, so that link is
    // handled before any streamed one.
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
    // An error, or no initial link, ends the check at once. Otherwise `done` waits until the
    // link's token is stored or turns out to be absent.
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

void DeepLinkService::handleCommandLineArgs(const QStringList& args, QObject* context, std::function<void()> done,
                                            std::function<void(const QString&)> failed) {
    auto finish = [finished = bindToContext(context, std::move(done)),
                   failure = bindToContext(context, std::move(failed))](const QString& error) {
        if (!error.isEmpty()) failure.later(error);
        finished.later();
    };
    // Every argument without its query: a token may hide in any of them.
    klog(QStringLiteral("[DeepLink] Checking args for deep link: [") + withoutQueries(args).join(QStringLiteral(", ")) +
         QLatin1Char(']'));
    QString error;
    for (const QString& arg : args) {
        // The scheme match is a case-sensitive prefix test.
        if (!arg.startsWith(kScheme)) continue;
        klog(QStringLiteral("[DeepLink] Found deep link in args: ") + withoutQuery(arg));
        const QUrl uri(arg, QUrl::StrictMode);
        // A malformed link does not stop the loop. Its error is kept, and only the last such error
        // is reported if no later argument parses.
        if (!uri.isValid()) {
            error = QStringLiteral("invalid deep link: ") + withoutQuery(arg);
            continue;
        }
        // Only the first usable link is handled; later arguments are not looked at.
        handleLink(uri, finish);
        return;
    }
    // When no link was found the error is empty, so only `done` runs.
    finish(error);
}

void DeepLinkService::handleDeepLink(const QUrl& uri, QObject* context, std::function<void()> done) {
    // The error text is dropped on this path: callers only learn that handling finished.
    handleLink(uri, [finish = finishLater(context, std::move(done))](const QString&) { finish(); });
}

void DeepLinkService::handleLink(const QUrl& uri, std::function<void(const QString& error)> done) {
    klog(QStringLiteral("[DeepLinkHandler] Handling deep link: ") + linkForLog(uri));
    const QString token = QUrlQuery(uri).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // A link without a token is not an error, so `done` gets an empty text.
    if (token.isEmpty()) {
        done(QString());
        return;
    }
    klog(QStringLiteral("[DeepLinkHandler] Token received"));
    session_->saveToken(token, this, [this, token, done = std::move(done)](bool saved) {
        // The notifier is set only once saving succeeded. A failed save leaves it untouched and
        // reports the error instead.
        if (saved) {
            session_->tokenReceivedNotifier().set(token);
            klog(QStringLiteral("[DeepLinkHandler] Token saved and notifier triggered"));
            done(QString());
        } else {
            klog(QStringLiteral("[DeepLinkHandler] Error: the token could not be saved"));
            done(QStringLiteral("the token could not be saved"));
        }
    });
}

}  // namespace kaleidra
