/*
 * Runs a devserver inside the test process on a ManualScheduler and gives tests ways to reach it.
 * The fixture configuration is built first, and the caller's overrides replace whole top-level
 * members of it. The result goes through DevConfig, and the server then listens on a port the OS
 * picks. Every URL, WebSocket client and HTTP request is built from that port afterwards. HTTP
 * calls block by spinning a local event loop until the reply finishes. Admin calls add the bearer
 * token.
 */
#include "InProcessServer.h"

#include <QNetworkReply>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kaleidra::testing {

using json::Json;

// robloxId counts up from 1001 in list order, so ana gets 1001 and ines gets 1008. The first ban
// names gabriel by username and the second names hugo by id.
Json InProcessServer::fixtureConfig() {
    Json accounts = Json::array();
    int n = 1;
    for (const char* name : {"ana", "bea", "carlos", "dario", "elisa", "gabriel", "hugo", "ines"}) {
        const std::string s(name);
        Json account{{"id", "u-" + s}, {"username", s}, {"robloxId", 1000 + n++}, {"token", "tok-" + s}, {"inGame", true}};
        if (s == "ines") account["inGame"] = false;
        accounts.push_back(account);
    }
    return Json{
        {"adminToken", kAdminToken},
        {"voteTimeoutMs", 7000},
        {"historyLimit", 3},
        {"rateLimit", {{"maxMessages", 50}, {"windowMs", 1000}}},
        {"idleTimeoutMs", 60000},
        {"httpIdleTimeoutMs", 30000},
        {"discordCode", "comunidad"},
        {"servers", Json::array({Json{{"id", "norte"}, {"name", "Norte"}, {"description", "Servidor norte"},
                                      {"favourite", true}, {"connected", 5}, {"image", "/static/servers/principal.png"},
                                      {"discordCode", "norte-rp"}},
                                 Json{{"id", "sur"}, {"name", "Sur"}, {"description", ""}, {"favourite", false},
                                      {"connected", 0}, {"image", ""}, {"discordCode", ""}}})},
        {"accounts", accounts},
        {"bans", Json::array({Json{{"user", "gabriel"}, {"scope", "global"}, {"message", "Trampas"}, {"discordCode", "apelaciones"}},
                              Json{{"user", "u-hugo"}, {"scope", "server"}, {"serverId", "norte"}, {"message", "Mal rol"}}})},
    };
}

InProcessServer::InProcessServer(const Json& overrides) {
    Json config = fixtureConfig();
    // Members are replaced whole, not merged: passing "accounts" drops all eight fixture accounts,
    // so a caller adding one must pass the full list.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) config[it.key()] = it.value();
    QString error;
    auto parsed = devserver::DevConfig::fromOverrides(config, &error);
    // qFatal aborts the test run, so a refused override stops everything at once instead of
    // showing up as failed calls later.
    if (!parsed) qFatal("fixture configuration refused: %s", qPrintable(error));
    server_ = std::make_unique<devserver::DevServer>(std::move(*parsed), clock_);
    // Port 0 lets the OS choose a free port; url() and webSocketUrl() read it back through port().
    if (!server_->listen(0)) qFatal("cannot listen: %s", qPrintable(server_->errorString()));
}

InProcessServer::~InProcessServer() {
    // The server has to be destroyed inside the body, because members are destroyed only after it,
    // too late for the flush below to reach what the server queued for deletion.
    server_.reset();
    // Sockets hand their parts over with deleteLater(); let that happen before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QUrl InProcessServer::webSocketUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server_->port())); }

QUrl InProcessServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_->port()).arg(pathAndQuery));
}

std::unique_ptr<WsTestClient> InProcessServer::connectClient() {
    auto client = std::make_unique<WsTestClient>();
    if (!client->open(webSocketUrl())) return nullptr;
    return client;
}

std::unique_ptr<WsTestClient> InProcessServer::signIn(const QString& name, const QString& team, const QString& serverId) {
    auto client = connectClient();
    if (!client) return nullptr;
    const auto result = client->auth(QStringLiteral("tok-") + name, serverId, team);
    // A missing reply and an answer with ok false both give nullptr; the open client is destroyed
    // on return.
    if (!result || !json::readBool(*result, {"ok"})) return nullptr;
    return client;
}

InProcessServer::Answer InProcessServer::http(const QByteArray& method, const QString& pathAndQuery,
                                              const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(url(pathAndQuery));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // JSON is assumed only for a non-empty body whose caller set no Content-Type.
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type")) request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    Answer answer;
    // When the 10 s guard fires first, the reply is still unfinished and the Answer keeps status 0
    // and an empty body.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // guard only
        loop.exec();
    }
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.headers = reply->rawHeaderPairs();
    }
    // The reply belongs to network_; deleteLater frees it on a later event pass or in the
    // destructor's flush.
    reply->deleteLater();
    return answer;
}

InProcessServer::Answer InProcessServer::admin(const QString& path, const QByteArray& body) {
    // A null body such as {} means GET. Any non-null body, even "{}" or an empty but non-null
    // array, means POST.
    return http(body.isNull() ? "GET" : "POST", path, body,
                {{"Authorization", QByteArray("Bearer ") + kAdminToken}});
}

}  // namespace kaleidra::testing
