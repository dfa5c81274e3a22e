#pragma once

#include "platform/overlay/GlobalHotkeys.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>

class QDBusMessage;

namespace kaleidra {

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// the only route on Wayland, where no program may grab keys. The desktop owns the
// keys: we ask for our combinations (preferred triggers) in one session, the user may
// confirm or change them in the desktop's own dialog, and the portal reports each
// press (Activated) and release (Deactivated).
//
// The portal answers asynchronously, so registerHotkey() only records the wish and
// reports it as registered; the whole set is bound once the event loop runs (a new
// session for each change, as a session binds its shortcuts only once). What the
// portal did is logged.
class PortalGlobalHotkeys final : public QObject, public GlobalHotkeys {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

    // Whether the bus has a portal offering global shortcuts: asks its "version",
    // waiting at most `timeoutMs` (start-up only).
    static bool available(const QDBusConnection& bus, int timeoutMs = 1500);
    // The portal's hotkeys when available, otherwise the unsupported stand-in.
    static std::unique_ptr<GlobalHotkeys> createOrNone(const QDBusConnection& bus);
    // The trigger in the freedesktop shortcuts notation: "CTRL+SHIFT+h", "F5";
    // empty for a key without an X keysym.
    static QString triggerOf(const HotkeyChord& chord);

    explicit PortalGlobalHotkeys(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalGlobalHotkeys() override;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    HotkeyRegistration registerHotkey(const std::string& identifier, const HotkeyChord& chord) override;
    void unregisterAll() override;

    // The session that holds our shortcuts, empty until the portal made one.
    QString session() const { return session_; }
    // The set asked for last was accepted by the portal.
    bool bound() const { return bound_; }

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    void scheduleBind();
    void bind();
    void closeSession();
    void releaseHeld();
    QString newRequest(const char* kind);
    void watchRequest(const QString& path);
    void createSession();
    void bindShortcuts();
    void edge(const QDBusMessage& message, HotkeyEdge edge);

    QDBusConnection bus_;
    Handler handler_;
    std::map<std::string, HotkeyChord> wanted_;
    QSet<QString> held_;
    QString session_;
    QString createRequest_;  // handles of the requests awaiting a Response
    QString bindRequest_;
    QSet<QString> watched_;
    bool bindScheduled_ = false;
    bool bound_ = false;
    int serial_ = 0;
};

}  // namespace kaleidra
