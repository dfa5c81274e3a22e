/*
 * Sends notifications to the freedesktop notification service over D-Bus without blocking. The
 * first show asks the server's capabilities once and queues notifications meanwhile; the answer
 * sets bodyMarkup_ and flushes the queue through send, which escapes the body when the server
 * reads markup. Later shows go straight to send.
 */
#include "platform/notify/DbusDesktopNotifier.h"

#include "core/common/Logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kaleidra {

DbusDesktopNotifier::DbusDesktopNotifier(QDBusConnection bus, QString appName, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), appName_(std::move(appName)) {}

void DbusDesktopNotifier::show(const QString& title, const QString& body, bool silent) {
    if (!bus_.isConnected()) {
        klog(QStringLiteral("[Notifications] No session bus: notification not shown"));
        return;
    }
    Pending notification{title, body, silent};
    if (bodyMarkup_) {
        send(notification);
        return;
    }
    waiting_.append(std::move(notification));
    askCapabilities();
}

void DbusDesktopNotifier::askCapabilities() {
    // Only one capabilities call runs at a time; shows made meanwhile join the queue it will
    // flush.
    if (asking_) return;
    asking_ = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            klog(QStringLiteral("[Notifications] Service unavailable: ") + reply.error().message());
            // Nothing can be shown now; ask again with the next notification.
            waiting_.clear();
            return;
        }
        // From here on show sends directly, since bodyMarkup_ now holds a value.
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        const auto waiting = std::exchange(waiting_, {});
        for (const Pending& notification : waiting) send(notification);
    });
}

void DbusDesktopNotifier::send(const Pending& notification) {
    // A server that reads markup would otherwise act on tags that another player typed.
    const QString body = bodyMarkup_.value_or(true) ? notification.body.toHtmlEscaped() : notification.body;
    QVariantMap hints;
    // Urgency 1 is normal in the notification spec; suppress-sound carries the silent flag.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("suppress-sound"), notification.silent);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify arguments in order: app name, replaces-id 0 for a new notification, no icon, summary,
    // body, no actions, hints, and -1 for the server's default timeout.
    call << appName_ << quint32(0) << QString() << notification.title << body << QStringList() << hints
         << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) klog(QStringLiteral("[Notifications] Notification not shown: ") + reply.error().message());
    });
}

}  // namespace kaleidra
