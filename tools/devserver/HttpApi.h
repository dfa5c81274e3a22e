#pragma once

#include "AccountDirectory.h"
#include "ChatHub.h"
#include "FaultState.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ReleaseBook.h"
#include "ReportStore.h"
#include "StaticAssets.h"

#include <functional>

namespace kaleidra::devserver {

// The public HTTP side: health, session check, server list, browser sign-in,
// voice tokens, reports, version and installer, pages and pictures.
class HttpApi {
public:
    HttpApi(const DevConfig& config, AccountDirectory& directory, ChatHub& hub, FaultState& faults,
            ReportStore& reports, Scheduler& scheduler, std::function<QString()> baseUrl);

    HttpResponse handle(const HttpRequest& request);
    // Versions and downloads come from here once set (signed Linux artefacts, publishing).
    void setReleases(const ReleaseBook* releases) { releases_ = releases; }

    // http(s) addresses on this machine only: the sign-in never sends a token elsewhere.
    static bool isLoopbackCallback(const QString& address);

private:
    HttpResponse health() const;
    HttpResponse tokenSession(const HttpRequest& request) const;
    HttpResponse servers(const HttpRequest& request) const;
    HttpResponse loginPage(const HttpRequest& request) const;
    HttpResponse loginSelect(const HttpRequest& request) const;
    HttpResponse livekitToken(const HttpRequest& request) const;
    HttpResponse report(const HttpRequest& request);
    HttpResponse appReport(const HttpRequest& request);
    HttpResponse version() const;
    HttpResponse installer() const;
    HttpResponse thumbnails(const HttpRequest& request) const;
    HttpResponse index() const;

    const AccountSeed* bearer(const HttpRequest& request) const;
    QString absolute(const QString& pathOrUrl) const;
    QString avatarUrl(qint64 robloxId) const;

    const DevConfig& config_;
    AccountDirectory& directory_;
    ChatHub& hub_;
    FaultState& faults_;
    ReportStore& reports_;
    Scheduler& scheduler_;
    std::function<QString()> baseUrl_;
    StaticAssets assets_;
    const ReleaseBook* releases_ = nullptr;
};

}  // namespace kaleidra::devserver
