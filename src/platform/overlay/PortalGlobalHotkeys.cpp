/*
 * Implements GlobalHotkeys on the GlobalShortcuts desktop portal over D-Bus. registerHotkey() and
 * unregisterAll() only edit the wanted set and queue one bind(). bind() closes any session and, if
 * anything is wanted, calls CreateSession. The Response to that request gives the session, then
 * BindShortcuts sends the whole set and its Response sets bound_. Request paths are predicted from
 * the bus name and a token, so the Response listener is connected before each call. Activated and
 * Deactivated signals for the current session become handler calls, with one press per hold.
 * Losing the session reports a release for every held key.
 */
#include "platform/overlay/PortalGlobalHotkeys.h"

#include "core/common/Logger.h"
#include "platform/overlay/PlainOverlayWindow.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>

namespace kaleidra {
// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    QString id;
    QVariantMap options;
};
// Marshals one entry as the (sa{sv}) struct inside the shortcut list passed to BindShortcuts.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.options;
    out.endStructure();
    return out;
}

// Reads the same struct back from the "shortcuts" list in a BindShortcuts response.
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.options;
    in.endStructure();
    return in;
}
}  // namespace kaleidra
// Needed for QVariant::fromValue(shortcuts) and qdbus_cast to handle the type.
Q_DECLARE_METATYPE(kaleidra::PortalShortcut)

namespace kaleidra {

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Must run before any PortalShortcut list is marshalled or cast. The constructor calls it.
void registerTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

// Xlib's name of a keysym ("h", "F5", "ntilde"); defined last, away from Xlib's macros.
const char* keysymName(std::uint32_t keysym);

void log(const QString& text) { klog(QStringLiteral("[GlobalShortcuts] ") + text); }

// Object paths the portal derives from our bus name and a token of ours.
QString portalPath(const QDBusConnection& bus, const char* kind, const QString& token) {
    // The unique name, for example ":1.42", becomes "1_42". The request path is then
    // /org/freedesktop/portal/desktop/request/1_42/kaleidra_request_1.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(QLatin1String(kind), sender, token);
}

// The session handle may arrive as an object path or as a plain string.
QString pathOrString(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QString responseText(uint code) {
    switch (code) {
    case 0: return QStringLiteral("accepted");
    case 1: return QStringLiteral("cancelled by the user");
    default: return QStringLiteral("refused (%1)").arg(code);
    }
}

}  // namespace

// A blocking Properties.Get of the interface's "version". A missing bus, an error reply, a timeout
// or a version of 0 all count as unavailable.
bool PortalGlobalHotkeys::available(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(kInterface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // The reply's argument is a D-Bus variant wrapping the version number, so it is unwrapped
    // twice.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() >= 1;
}

std::unique_ptr<GlobalHotkeys> PortalGlobalHotkeys::createOrNone(const QDBusConnection& bus) {
    if (available(bus)) {
        log(QStringLiteral("Using the desktop portal"));
        return std::make_unique<PortalGlobalHotkeys>(bus);
    }
    log(QStringLiteral("No global shortcuts on this desktop (no key grabs, no shortcuts portal)"));
    return std::make_unique<NoGlobalHotkeys>();
}

// Modifiers are always written in the order CTRL, ALT, SHIFT, LOGO, whatever the bit order.
// Modifiers 3 with keysym h give "CTRL+SHIFT+h". A keysym of 0, or one Xlib has no name for, gives
// an empty trigger.
QString PortalGlobalHotkeys::triggerOf(const HotkeyChord& chord) {
    if (chord.x11Keysym == 0) return {};
    const char* name = keysymName(chord.x11Keysym);
    if (!name) return {};
    QStringList parts;
    if (chord.modifiers & hotkeymod::kControl) parts << QStringLiteral("CTRL");
    if (chord.modifiers & hotkeymod::kAlt) parts << QStringLiteral("ALT");
    if (chord.modifiers & hotkeymod::kShift) parts << QStringLiteral("SHIFT");
    if (chord.modifiers & hotkeymod::kMeta) parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}

// Activated and Deactivated are connected for the object's whole life. edge() drops any signal
// that does not match the current session.
PortalGlobalHotkeys::PortalGlobalHotkeys(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    registerTypes();
    bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Activated"),
                 this, SLOT(onActivated(QDBusMessage)));
    bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                 QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
}

// closeSession() also sends the handler a release for each key still held.
PortalGlobalHotkeys::~PortalGlobalHotkeys() { closeSession(); }

HotkeyRegistration PortalGlobalHotkeys::registerHotkey(const std::string& identifier, const HotkeyChord& chord) {
    // An unusable chord also drops the identifier's earlier wish, so the old combination is not
    // bound again.
    if (triggerOf(chord).isEmpty()) {
        wanted_.erase(identifier);
        scheduleBind();
        return {HotkeyRegistration::Status::InvalidKey, "la tecla no existe en este teclado"};
    }
    wanted_[identifier] = chord;
    scheduleBind();
    // Registered here only means queued. What the portal later does appears only in the log.
    return {HotkeyRegistration::Status::Registered, "pedido al portal"};
}

void PortalGlobalHotkeys::unregisterAll() {
    wanted_.clear();
    scheduleBind();
}

// Any number of edits in one pass of the event loop lead to a single bind(). For example,
// unregisterAll() followed by three registerHotkey() calls starts one session.
void PortalGlobalHotkeys::scheduleBind() {
    // Start-up and each edit unregister everything and register again: one session for the lot.
    if (bindScheduled_) return;
    bindScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { bind(); }, Qt::QueuedConnection);
}

void PortalGlobalHotkeys::bind() {
    // The flag is cleared first, so edits made after this point queue a fresh bind().
    bindScheduled_ = false;
    closeSession();
    if (wanted_.empty()) return;
    createSession();
}

QString PortalGlobalHotkeys::newRequest(const char* kind) {
    // The serial makes every token unique for this object, for example "kaleidra_request_1" and
    // then "kaleidra_session_2".
    return QStringLiteral("kaleidra_%1_%2").arg(QLatin1String(kind)).arg(++serial_);
}

void PortalGlobalHotkeys::watchRequest(const QString& path) {
    // Connecting the same path twice would deliver its Response twice.
    if (watched_.contains(path)) return;
    watched_.insert(path);
    bus_.connect(QLatin1String(kService), path, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
}

void PortalGlobalHotkeys::createSession() {
    const QString token = newRequest("request");
    // Listening before asking: the answer may come before the call returns.
    createRequest_ = portalPath(bus_, "request", token);
    watchRequest(createRequest_);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("CreateSession"));
    // handle_token fixes the request path predicted above, and session_handle_token the session's.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), newRequest("session")}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // `expected` lets a late reply from a superseded request leave the current handle alone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected = createRequest_] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            log(QStringLiteral("CreateSession failed: ") + reply.error().message());
            if (createRequest_ == expected) createRequest_.clear();
            return;
        }
        // Older portals chose the handle themselves.
        if (createRequest_ == expected && reply.value().path() != expected) {
            createRequest_ = reply.value().path();
            watchRequest(createRequest_);
        }
    });
}

// Sends every wanted entry in identifier order. Each one has a non-empty trigger, because
// registerHotkey() stores only those.
void PortalGlobalHotkeys::bindShortcuts() {
    QList<PortalShortcut> shortcuts;
    QStringList triggers;
    for (const auto& [identifier, chord] : wanted_) {
        const QString trigger = triggerOf(chord);
        triggers << trigger;
        shortcuts.append({QString::fromStdString(identifier),
                          {{QStringLiteral("description"), QStringLiteral("Kaleidra: ") + trigger},
                           {QStringLiteral("preferred_trigger"), trigger}}});
    }
    const QString token = newRequest("request");
    bindRequest_ = portalPath(bus_, "request", token);
    watchRequest(bindRequest_);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("BindShortcuts"));
    // The arguments are the session, the shortcut list, an empty parent-window string, and options
    // carrying the handle token.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    log(QStringLiteral("Binding: ") + triggers.join(QStringLiteral(", ")));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected = bindRequest_] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            log(QStringLiteral("BindShortcuts failed: ") + reply.error().message());
            if (bindRequest_ == expected) bindRequest_.clear();
            return;
        }
        if (bindRequest_ == expected && reply.value().path() != expected) {
            bindRequest_ = reply.value().path();
            watchRequest(bindRequest_);
        }
    });
}

// A Response carries a status code and a results map. Each request answers once, so its listener
// is disconnected here.
void PortalGlobalHotkeys::onResponse(const QDBusMessage& message) {
    const QString path = message.path();
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) return;
    const uint code = args.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(args.at(1));
    if (watched_.remove(path)) {
        bus_.disconnect(QLatin1String(kService), path, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(QDBusMessage)));
    }
    // A response whose path matches neither current request, for example one for a request cleared
    // by closeSession(), is ignored after the disconnect.
    if (!path.isEmpty() && path == createRequest_) {
        createRequest_.clear();
        if (code != 0) return log(QStringLiteral("CreateSession ") + responseText(code));
        session_ = pathOrString(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) return log(QStringLiteral("CreateSession gave no session"));
        bus_.connect(QLatin1String(kService), session_, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
        // The session exists, so the whole wanted set is bound in it now.
        bindShortcuts();
    } else if (!path.isEmpty() && path == bindRequest_) {
        bindRequest_.clear();
        bound_ = code == 0;
        if (!bound_) return log(QStringLiteral("BindShortcuts ") + responseText(code));
        const auto shortcuts = qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
        QStringList shown;
        for (const PortalShortcut& s : shortcuts) {
            // trigger_description is the desktop's own text for the trigger, which the user may
            // have changed from the preferred one.
            shown << s.options.value(QStringLiteral("trigger_description")).toString();
        }
        log(QStringLiteral("Bound %1 shortcuts").arg(wanted_.size()) +
            (shown.isEmpty() ? QString() : QStringLiteral(": ") + shown.join(QStringLiteral(", "))));
    }
}

void PortalGlobalHotkeys::edge(const QDBusMessage& message, HotkeyEdge edge) {
    const QList<QVariant> args = message.arguments();
    // The first two arguments are the session handle and the shortcut id. Ids no longer wanted are
    // dropped as well.
    if (args.size() < 2 || session_.isEmpty() || pathOrString(args.at(0)) != session_) return;
    const QString id = args.at(1).toString();
    if (!wanted_.count(id.toStdString())) return;
    // One press per hold, and a release only after a press.
    if (edge == HotkeyEdge::Pressed) {
        if (held_.contains(id)) return;
        held_.insert(id);
    } else if (!held_.remove(id)) {
        return;
    }
    if (handler_) handler_(id.toStdString(), edge);
}

void PortalGlobalHotkeys::onActivated(const QDBusMessage& message) { edge(message, HotkeyEdge::Pressed); }
void PortalGlobalHotkeys::onDeactivated(const QDBusMessage& message) { edge(message, HotkeyEdge::Released); }

// Only the session is forgotten and wanted_ is kept. Nothing binds again until the next
// registerHotkey() or unregisterAll().
void PortalGlobalHotkeys::onSessionClosed(const QDBusMessage& message) {
    if (message.path() != session_) return;
    log(QStringLiteral("The desktop closed the shortcuts session"));
    bus_.disconnect(QLatin1String(kService), session_, kSessionInterface, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QDBusMessage)));
    session_.clear();
    bound_ = false;
    releaseHeld();
}

void PortalGlobalHotkeys::releaseHeld() {
    // A key held while its session goes would otherwise stay down (an open microphone).
    const QSet<QString> held = std::exchange(held_, {});
    if (!handler_) return;
    for (const QString& id : held) handler_(id.toStdString(), HotkeyEdge::Released);
}

void PortalGlobalHotkeys::closeSession() {
    // Clearing both handles makes responses still in flight fall through in onResponse().
    createRequest_.clear();
    bindRequest_.clear();
    bound_ = false;
    releaseHeld();
    if (session_.isEmpty()) return;
    bus_.disconnect(QLatin1String(kService), session_, kSessionInterface, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QDBusMessage)));
    // No reply to Close is awaited.
    bus_.asyncCall(QDBusMessage::createMethodCall(QLatin1String(kService), session_, kSessionInterface,
                                                  QStringLiteral("Close")));
    session_.clear();
}

}  // namespace kaleidra

#include <X11/Xlib.h>

namespace kaleidra {
namespace {
// Xlib is included only here, at the end of the file, because macros it defines, such as Status,
// would clash with names above. It returns null for a keysym it does not know.
const char* keysymName(std::uint32_t keysym) { return XKeysymToString(KeySym(keysym)); }
}  // namespace
}  // namespace kaleidra
