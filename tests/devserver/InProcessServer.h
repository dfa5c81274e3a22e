#pragma once

#include "DevServer.h"
#include "WsTestClient.h"

#include "core/common/ManualScheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace kaleidra::testing {

// A devserver inside the test process, on a manual clock, with a small fixed set
// of accounts, independent of the demo data. Each account <name> has the id
// "u-<name>" and the token "tok-<name>":
//   ana, bea, carlos, dario, elisa   in game everywhere
//   gabriel                          banned everywhere
//   hugo                             banned from "norte" only
//   ines                             not in any game
// Game servers: "norte" and "sur".
class InProcessServer {
public:
    // `overrides`: configuration members put in place of the fixture's.
    explicit InProcessServer(const json::Json& overrides = json::Json::object());
    ~InProcessServer();

    devserver::DevServer& server() { return *server_; }
    ManualScheduler& clock() { return clock_; }
    QUrl webSocketUrl() const;
    QUrl url(const QString& pathAndQuery) const;
    static constexpr const char* kAdminToken = "test-admin-token";

    // Opens a client and signs in; nullptr when either fails.
    std::unique_ptr<WsTestClient> signIn(const QString& name, const QString& team, const QString& serverId = "norte");
    // Opens a client without signing in.
    std::unique_ptr<WsTestClient> connectClient();

    struct Answer {
        int status = 0;
        QByteArray body;
        QList<QNetworkReply::RawHeaderPair> headers;
        json::Json json() const { return json::parse(std::string_view(body.constData(), size_t(body.size()))).value_or(json::Json()); }
    };
    // One HTTP request through QNetworkAccessManager; waits for the answer (socket I/O).
    Answer http(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {});
    Answer admin(const QString& path, const QByteArray& body);

    static json::Json fixtureConfig();

private:
    ManualScheduler clock_;
    std::unique_ptr<devserver::DevServer> server_;
    QNetworkAccessManager network_;
};

}  // namespace kaleidra::testing
