#pragma once

#include "AccountDirectory.h"
#include "ChatHub.h"
#include "FaultState.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ReleaseBook.h"
#include "ReportStore.h"

namespace kaleidra::devserver {

// "/admin/...": moderation events and fault injection for tests, behind the admin
// token ("Authorization: Bearer <token>" or "X-Admin-Token"), compared in constant time.
class AdminApi {
public:
    AdminApi(QString adminToken, AccountDirectory& directory, ChatHub& hub, FaultState& faults, ReportStore& reports,
             Scheduler& scheduler);

    HttpResponse handle(const HttpRequest& request);
    // "/admin/release": publish another version; "/admin/release/tamper": serve tampered artefacts.
    void setReleases(ReleaseBook* releases) { releases_ = releases; }
    // The answer for a request without the admin token, or nothing when it carries it.
    std::optional<HttpResponse> refuse(const HttpRequest& request) const;

private:
    HttpResponse announce(const json::Json& body);
    HttpResponse kick(const json::Json& body);
    HttpResponse ban(const json::Json& body);
    HttpResponse unban(const json::Json& body);
    HttpResponse presence(const json::Json& body);
    HttpResponse faults(const json::Json& body);
    HttpResponse faultsState() const;
    HttpResponse state() const;
    HttpResponse release(const QString& path, const json::Json& body);

    QString adminToken_;
    AccountDirectory& directory_;
    ChatHub& hub_;
    FaultState& faults_;
    ReportStore& reports_;
    Scheduler& scheduler_;
    ReleaseBook* releases_ = nullptr;
};

}  // namespace kaleidra::devserver
