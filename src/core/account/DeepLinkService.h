#pragma once

#include "core/common/EventSource.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace kaleidra {

class DeepLinkSource;
class SessionService;

// Picks the sign-in token out of "tessarine://" links: those among the start-up
// arguments and those the platform's deep-link facility hands over.
class DeepLinkService : public QObject {
    Q_OBJECT
public:
    static inline const QString kScheme = QStringLiteral("tessarine://");

    DeepLinkService(SessionService* session, DeepLinkSource* source, QObject* parent = nullptr);

    // Attaches to the facility (once), handles the link the program was started
    // with, then every link that arrives. `done` runs once the start link is handled.
    void initialize(QObject* context = nullptr, std::function<void()> done = {});
    // Handles the first "tessarine://" argument that parses. `done` runs once its
    // token is stored (or at once when there is none), so the first screen sees it.
    void handleCommandLineArgs(const QStringList& args, QObject* context = nullptr, std::function<void()> done = {});
    void handleDeepLink(const QUrl& uri, QObject* context = nullptr, std::function<void()> done = {});

    static DeepLinkService* instance();
    static void setInstance(DeepLinkService* service);

private:
    void checkInitialLink(QObject* context, std::function<void()> done);

    SessionService* session_;
    DeepLinkSource* source_;
    bool attached_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kaleidra
