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
    // When a link was there but could not be used (none parses, or its token could
    // not be stored), `failed` gets why, just before `done`.
    void handleCommandLineArgs(const QStringList& args, QObject* context = nullptr, std::function<void()> done = {},
                               std::function<void(const QString& error)> failed = {});
    void handleDeepLink(const QUrl& uri, QObject* context = nullptr, std::function<void()> done = {});

private:
    void checkInitialLink(QObject* context, std::function<void()> done);
    // `done` gets an error text when the link's token could not be stored.
    void handleLink(const QUrl& uri, std::function<void(const QString& error)> done);

    SessionService* session_;
    DeepLinkSource* source_;
    bool attached_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kaleidra
