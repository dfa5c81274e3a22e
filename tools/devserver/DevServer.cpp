/*
 * Puts the whole devserver behind one FrontServer port and sends each HTTP request to the part
 * that answers it. The constructor builds every part from one DevConfig and shares the account
 * directory, fault state, report store and scheduler among them. Members are initialised in
 * declaration order, so config_ has already been moved in when directory_, reports_ and front_
 * read it. The scripted players start only after listen has bound the port. route chooses the
 * admin, voice or public API by path and then logs the result.
 */
#include "DevServer.h"

#include "core/common/Logger.h"

#include <QWebSocket>

namespace kaleidra::devserver {

namespace {
// Matches "/admin" exactly or anything beneath "/admin/". "/administrator" does not match, because
// the slash is required.
bool isAdminPath(const QString& path) { return path == QLatin1String("/admin") || path.startsWith(QLatin1String("/admin/")); }
}  // namespace

DevServer::DevServer(DevConfig config, Scheduler& scheduler, QObject* parent)
    : QObject(parent), config_(std::move(config)), scheduler_(scheduler), directory_(config_),
      reports_(config_.reportMax, std::chrono::milliseconds(config_.reportWindowMs)),
      front_(FrontServer::Options{{{16 * 1024, config_.maxHttpBodyBytes}, std::chrono::milliseconds(config_.httpIdleTimeoutMs)},
                                  config_.maxConnections},
             scheduler_, [this](const HttpRequest& request) { return route(request); },
             [this](const HttpRequest& request) {
                 // Admin requests are never delayed. Every other answer waits the injected
                 // faults_.delayMs.
                 return isAdminPath(request.path) ? Scheduler::Duration(0) : Scheduler::Duration(faults_.delayMs);
             },
             [this](const HttpRequest& head) {
                 // Admin paths are never refused, so the admin API that switches faults off stays
                 // reachable while a refusal is active.
                 if (isAdminPath(head.path)) return false;
                 // The check runs on the peeked head, before any response. It cuts the connection
                 // during a refusal window or flag, and it cuts voice paths while the voice server
                 // refuses connections.
                 return faults_.refusing(scheduler_.now()) ||
                        (VoiceServer::isRtcPath(head.path) && voice_.refusingConnections());
             }),
      hub_(config_, directory_, faults_, scheduler_), voice_(config_, scheduler_),
      api_(config_, directory_, hub_, faults_, reports_, scheduler_, [this] { return baseUrl(); }),
      admin_(config_.adminToken, directory_, hub_, faults_, reports_, scheduler_), releases_(config_),
      scripted_(config_, directory_, hub_, scheduler_) {
    // releases_ is declared after api_ and admin_, so its address is handed over here, once every
    // member exists.
    api_.setReleases(&releases_);
    admin_.setReleases(&releases_);
    // Upgrades on paths other than "/ws" go through only for voice paths the voice server admits.
    // Everything else is served as plain HTTP.
    front_.setUpgradeCheck([this](const HttpRequest& head) { return VoiceServer::isRtcPath(head.path) && !voice_.admit(head); });
    connect(&front_, &FrontServer::webSocketConnected, this, [this](QWebSocket* socket) {
        if (VoiceServer::isRtcPath(socket->requestUrl().path())) voice_.accept(socket);
        else hub_.accept(socket);
    });
}

// A failed bind returns false and leaves the scripted players stopped.
bool DevServer::listen(quint16 port) {
    if (!front_.listen(port)) return false;
    scripted_.start();
    return true;
}

QString DevServer::baseUrl() const {
    if (!config_.publicUrl.isEmpty()) return config_.publicUrl;
    // Uses the port actually bound. For example, after listen(0) this is the port the system
    // chose.
    return QStringLiteral("http://127.0.0.1:%1").arg(front_.port());
}

HttpResponse DevServer::route(const HttpRequest& request) {
    HttpResponse response;
    // This is tested before the general admin check, because these paths are also admin paths.
    // admin_.refuse decides authorisation, and only when it returns nothing does the voice server
    // answer.
    if (request.path.startsWith(QLatin1String("/admin/voice/"))) {
        auto refusal = admin_.refuse(request);
        response = refusal ? std::move(*refusal) : voice_.handleAdmin(request);
    } else if (VoiceServer::isRtcPath(request.path)) {
        // A kept-alive connection opened before the fault is cut at its next request.
        if (voice_.refusingConnections()) response.drop = true;
        else response = voice_.handleHttp(request);
    } else {
        response = isAdminPath(request.path) ? admin_.handle(request) : api_.handle(request);
    }
    // The path only: tokens travel in queries and headers.
    if (!request.path.startsWith(QLatin1String("/static/"))) {
        // Static assets are not logged. The path is cut to 200 characters.
        klog(QStringLiteral("[DevServer] %1 %2 -> %3")
                 .arg(QString::fromLatin1(request.method), request.path.left(200))
                 .arg(response.status));
    }
    return response;
}

}  // namespace kaleidra::devserver
