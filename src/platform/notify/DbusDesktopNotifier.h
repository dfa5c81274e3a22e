#pragma once

#include "platform/notify/DesktopNotifier.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>

#include <optional>

namespace kaleidra {

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Calls are asynchronous:
// a missing or slow service never blocks the caller.
class DbusDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    explicit DbusDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QString appName = QStringLiteral("Kaleidra"), QObject* parent = nullptr);

    void show(const QString& title, const QString& body, bool silent) override;

private:
    struct Pending {
        QString title;
        QString body;
        bool silent = false;
    };
    void askCapabilities();
    void send(const Pending& notification);

    QDBusConnection bus_;
    QString appName_;
    // Whether the server reads markup in bodies; unknown until it has answered.
    std::optional<bool> bodyMarkup_;
    bool asking_ = false;
    QList<Pending> waiting_;
};

}  // namespace kaleidra
