/*
 * Declares the LoginBackend that binds the login page to the program's session, server, block and
 * network services, plus a URL opener and optional changelog hooks. The services are only
 * forward-declared here and stored as references, so callers keep ownership of them and this
 * header stays light.
 */
#pragma once

#include "LoginBackend.h"
#include "core/common/Scheduler.h"
#include "ui/style/ExternalLinks.h"

#include <functional>

namespace kaleidra {

class LaLigaBlockService;
class NetworkController;
class ServerService;
class SessionService;

// The login page's backend on the program's services.
class ServiceLoginBackend : public LoginBackend {
public:
    // The update service's changelog calls; empty until that service exists.
    struct ChangelogHooks {
        // Any member may be left empty. The .cpp then uses LoginBackend's version for the first
        // two and skips markVersionSeen.
        std::function<void(QObject*, std::function<void(bool)>)> shouldShowChangelog;
        std::function<void(QWidget*, std::function<void()>)> showChangelogDialog;
        std::function<void()> markVersionSeen;
    };

    // By default the browser opener is systemUrlOpener() and every hook is empty. Every reference
    // argument must outlive the backend, because only references are kept.
    ServiceLoginBackend(SessionService& session, ServerService& servers, LaLigaBlockService& block,
                        NetworkController& network, Scheduler& scheduler, UrlOpener browser = systemUrlOpener(),
                        ChangelogHooks changelog = {});

    void checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done) override;
    void checkSession(QObject* context, std::function<void(std::optional<SessionUser>)> done) override;
    void getToken(QObject* context, std::function<void(std::optional<QString>)> done) override;
    void clearToken() override;
    void getServers(QObject* context, std::function<void(QList<Server>)> done) override;

    std::unique_ptr<SignInListener> newSignInListener() override;
    bool openBrowser(const QUrl& url) override;
    TokenNotifier& tokenReceivedNotifier() override;

    bool isConnected() const override;
    void authenticate(const QString& serverId, const QString& team, const QString& token, QObject* context,
                      std::function<void(bool)> done) override;
    std::optional<QString> lastError() const override;
    std::optional<QString> accessBlockType() const override;
    std::optional<QString> accessBlockMessage() const override;
    std::optional<QString> accessBlockDiscordCode() const override;

    void shouldShowChangelog(QObject* context, std::function<void(bool)> done) override;
    void showChangelogDialog(QWidget* anchor, std::function<void()> closed) override;
    void markVersionSeen() override;

private:
    // These reference members make the class non-assignable. Every call goes to the service bound
    // here at construction.
    SessionService& session_;
    ServerService& servers_;
    LaLigaBlockService& block_;
    NetworkController& network_;
    Scheduler& scheduler_;
    // The only callables owned here: the opener and the hooks are moved in and held by value.
    UrlOpener browser_;
    ChangelogHooks changelog_;
};

}  // namespace kaleidra
