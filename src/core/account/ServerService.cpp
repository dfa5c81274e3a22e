/*
 * Fetches the game servers from the backend's /servers endpoint with the stored token. getServers
 * first asks SessionService for the token, then sends an authorised GET with a total time limit,
 * decodes the JSON answer and hands the list to the caller's completion. Each failure, whether no
 * token, no answer, a status other than 200 or a body that does not decode, reaches the caller as
 * an empty list and is told apart only in the log.
 */
#include "ServerService.h"

#include "SessionService.h"

#include "core/common/ContextCallback.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"

#include <QUrl>

namespace kaleidra {

namespace {

// A list that never comes must not keep the server selector loading for ever.
constexpr std::chrono::milliseconds kFetchLimit{15000};

const QString kFetchError = QStringLiteral("[ServerService] Error fetching servers: ");

// The servers of a 200 answer, or the reason there are none.
std::optional<QList<Server>> decodeServers(const QString& body, QString* error) {
    // Anything other than a JSON object at the top level is an error.
    const auto root = json::parse(body);
    if (!root || !root->is_object()) {
        *error = QStringLiteral("the answer is not a JSON object");
        return std::nullopt;
    }
    const json::Json* servers = json::member(*root, {"servers"});
    QList<Server> out;
    // An answer without a "servers" member gives an empty list, not an error.
    if (!servers) return out;
    if (!servers->is_array()) {
        *error = QStringLiteral("member \"servers\" is not a list");
        return std::nullopt;
    }
    out.reserve(static_cast<qsizetype>(servers->size()));
    // One bad entry fails the whole list; the error names its index, so a bad third entry gives
    // "server 2: …".
    for (const auto& element : *servers) {
        QString why;
        auto server = Server::fromJson(element, &why);
        if (!server) {
            *error = QStringLiteral("server %1: ").arg(out.size()) + why;
            return std::nullopt;
        }
        out.append(std::move(*server));
    }
    return out;
}

}  // namespace

ServerService::ServerService(SessionService* session, HttpClient* http, QObject* parent)
    : QObject(parent), session_(session), http_(http) {}

void ServerService::getServers(QObject* context, std::function<void(QList<Server>)> done) {
    // The token step is bound to this, while done stays bound to the caller's context; alive()
    // ends the call once that context is gone.
    session_->getToken(this, [this, done = bindToContext(context, std::move(done))](std::optional<QString> token) mutable {
        if (!done.alive()) return;
        if (!token) {
            klog(QStringLiteral("[ServerService] No token available"));
            done({});
            return;
        }
        const QString address = session_->baseUrl() + QStringLiteral("/servers");
        klog(QStringLiteral("[ServerService] Fetching servers from: ") + withoutQuery(address));
        HttpOptions options;
        // The request as a whole is abandoned after 15 s, and the caller then receives the empty
        // list.
        options.totalTimeout = kFetchLimit;
        options.headers = {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()},
                           {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        // A copy of the token is kept so it can be removed from error texts and bodies before they
        // are logged.
        const QString secret = *token;
        // The HTTP completion is bound to the caller's context when there is one, otherwise to
        // this service.
        http_->get(QUrl(address), options, done.context() ? done.context() : this,
                   [secret, done = std::move(done)](const HttpResponse& response) {
                       if (!done.alive()) return;
                       if (!response.hasAnswer()) {
                           klog(kFetchError + withoutSecret(response.errorText, secret));
                           done({});
                           return;
                       }
                       klog(QStringLiteral("[ServerService] Response status: ") + QString::number(response.status));
                       if (response.status != 200) {
                           klog(QStringLiteral("[ServerService] Error: ") + withoutSecret(response.text(), secret));
                           done({});
                           return;
                       }
                       QString error;
                       auto servers = decodeServers(response.text(), &error);
                       if (!servers) {
                           klog(kFetchError + error);
                           done({});
                           return;
                       }
                       if (servers->isEmpty()) {
                           klog(QStringLiteral("[ServerService] No servers found"));
                       } else {
                           klog(QStringLiteral("[ServerService] Found %1 servers").arg(servers->size()));
                       }
                       done(std::move(*servers));
                   });
    });
}

}  // namespace kaleidra
