#include "TrayDesktopNotifier.h"

#include "core/common/Logger.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace kaleidra {

namespace {
constexpr int kShownMs = 5000;
}

TrayDesktopNotifier::TrayDesktopNotifier(const QString& appName, QObject* parent)
    : QObject(parent), appName_(appName) {}

void TrayDesktopNotifier::show(const QString& title, const QString& body, bool /*silent*/) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        klog(QStringLiteral("[Notifications] No notification area: notification not shown"));
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
        tray_->setToolTip(appName_);
        connect(tray_, &QSystemTrayIcon::messageClicked, tray_, &QSystemTrayIcon::hide);
    }
    tray_->show();
    // The body is shown as plain text by the shell; nothing is read as markup.
    tray_->showMessage(title, body, QSystemTrayIcon::NoIcon, kShownMs);
}

}  // namespace kaleidra
