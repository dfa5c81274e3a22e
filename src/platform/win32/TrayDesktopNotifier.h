#pragma once

#include "platform/notify/DesktopNotifier.h"

#include <QObject>

class QSystemTrayIcon;

namespace kaleidra {

// Notifications as balloons of a tray icon that exists only while one is shown:
// Windows draws them as toasts in its notification area.
class TrayDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    TrayDesktopNotifier(const QString& appName, QObject* parent = nullptr);

    void show(const QString& title, const QString& body, bool silent) override;

private:
    QString appName_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace kaleidra
