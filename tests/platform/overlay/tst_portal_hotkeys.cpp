// Global shortcuts through the desktop portal, against a stand-in portal on a
// private D-Bus session bus. The portal runs on a thread of its own, as a real
// one runs in its own process: the availability check waits for its answer.
#include "core/common/Logger.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "platform/overlay/PortalGlobalHotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace kaleidra;

// One shortcut as the portal exchanges it: a D-Bus struct of an id string and an options map, the
// (sa{sv}) elements of a BindShortcuts call and of its reply.
struct Shortcut {
    QString id;
    QVariantMap options;
};
// Needed for QVariant::fromValue on a list of shortcuts and for qDBusRegisterMetaType, which uses
// both stream operators below.
Q_DECLARE_METATYPE(Shortcut)

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& s) {
    // The struct markers make it a D-Bus structure rather than two loose arguments.
    out.beginStructure();
    out << s.id << s.options;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& s) {
    in.beginStructure();
    in >> s.id >> s.options;
    in.endStructure();
    return in;
}

namespace {
// The interface on which the portal sends each Response signal.
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kPortalPath = QString::fromLatin1(PortalGlobalHotkeys::kPath);
const QString kPortalInterface = QString::fromLatin1(PortalGlobalHotkeys::kInterface);

// Each edge the hotkeys report, as "<id> down" or "<id> up".
void recordEdges(PortalGlobalHotkeys& hotkeys, QStringList& seen) {
    // The handler keeps a reference to seen, so each edge lands in the caller's list.
    hotkeys.setHandler([&seen](const std::string& id, HotkeyEdge e) {
        seen << QString::fromStdString(id) + (e == HotkeyEdge::Pressed ? " down" : " up");
    });
}
}  // namespace

// A session the stand-in made; Close() is recorded.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    // closed_ runs whenever a client calls Close() on this session object over D-Bus.
    explicit FakeSession(std::function<void()> closed) : closed_(std::move(closed)) {}
public slots:
    void Close() { closed_(); }

private:
    std::function<void()> closed_;
};

// The desktop's side of the shortcuts portal.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    // bus_ is the connection the portal serves on; its signals and session objects go out through
    // it.
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    // Exported as a D-Bus property through ExportAllProperties in init.
    uint version() const { return 1; }

    struct Bound {
        QString session;
        QList<Shortcut> shortcuts;
    };
    // Read from the test's thread.
    QList<Bound> bound() const {
        // Slots run on the portal's thread while tests read from their own, so every read returns
        // a copy taken under the mutex.
        QMutexLocker lock(&mutex_);
        return bound_;
    }
    QStringList closed() const {
        QMutexLocker lock(&mutex_);
        return closed_;
    }
    QStringList sessions() const {
        QMutexLocker lock(&mutex_);
        return sessions_;
    }
    // The response code for later BindShortcuts calls. In the portal's codes 0 is success and 1
    // means the user cancelled.
    void setBindAnswer(uint code) {
        QMutexLocker lock(&mutex_);
        bindAnswer_ = code;
    }
    // What the desktop sends when a bound key goes down or up.
    void send(const char* name, const QString& session, const QString& id) {
        // Signal arguments follow the portal's Activated and Deactivated signature (session path,
        // shortcut id, timestamp, options map); the timestamp is a fixed 1234.
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kPortalInterface, QLatin1String(name));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234) << QVariantMap();
        bus_.send(signal);
    }
    void closeFromDesktop(const QString& session) {
        // Emitted from the session's own path on the Session interface, as when the desktop ends
        // the session itself.
        bus_.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Closed"))
                  << QVariantMap());
    }

public slots:
    // The trailing QDBusMessage parameter lets QtDBus hand over the incoming call, whose sender
    // names the paths. The session object is registered and recorded before the answer is queued,
    // so it already exists when the client hears of it.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call) {
        const QString session = pathFor(call, "session", options.value("session_handle_token").toString());
        // Parented to the portal, so it lives on the portal's thread and is deleted with it.
        auto* object = new FakeSession([this, session] {
            QMutexLocker lock(&mutex_);
            closed_ << session;
        });
        object->setParent(this);
        bus_.registerObject(session, object, QDBusConnection::ExportAllSlots);
        {
            QMutexLocker lock(&mutex_);
            sessions_ << session;
        }
        // The handle is a string here, as the portal documents it.
        return respond(pathFor(call, "request", options.value("handle_token").toString()), 0,
                       {{QStringLiteral("session_handle"), session}});
    }
    // Records each call with the session path it names, then echoes every shortcut back with a
    // trigger_description of "Pulsa " plus its preferred trigger, for example "Pulsa F5". The code
    // read under the lock decides whether the answer is success or refusal.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<Shortcut>& shortcuts,
                                  const QString&, const QVariantMap& options, const QDBusMessage& call) {
        QList<Shortcut> chosen;
        uint code = 0;
        {
            QMutexLocker lock(&mutex_);
            bound_.append({session.path(), shortcuts});
            code = bindAnswer_;
        }
        for (const Shortcut& s : shortcuts) {
            chosen.append({s.id, {{"trigger_description", "Pulsa " + s.options.value("preferred_trigger").toString()}}});
        }
        return respond(pathFor(call, "request", options.value("handle_token").toString()), code,
                       {{QStringLiteral("shortcuts"), QVariant::fromValue(chosen)}});
    }

private:
    // Builds the portal's handle path from the caller's unique name and token: sender ":1.42"
    // loses the colon and becomes "1_42", giving
    // /org/freedesktop/portal/desktop/request/1_42/<token>.
    static QString pathFor(const QDBusMessage& call, const char* kind, const QString& token) {
        QString sender = call.service().mid(1);
        sender.replace('.', '_');
        return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(QLatin1String(kind), sender, token);
    }
    // Replies at once with the request path, then sends the Response signal from a queued call.
    // The lambda captures by value because it runs after this method has returned.
    QDBusObjectPath respond(const QString& request, uint code, const QVariantMap& results) {
        // The answer follows the call's reply, as from the real portal.
        QMetaObject::invokeMethod(
            this,
            [this, request, code, results] {
                bus_.send(QDBusMessage::createSignal(request, kRequest, QStringLiteral("Response")) << code << results);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(request);
    }

    QDBusConnection bus_;
    // Mutable so the const readers can lock it.
    mutable QMutex mutex_;
    QList<Bound> bound_;
    QStringList closed_;
    QStringList sessions_;
    uint bindAnswer_ = 0;
};

// Something else on the portal's name and path, without global shortcuts.
class OtherPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Notification")
public slots:
    // Gives the object a method on the portal's path but no GlobalShortcuts interface and no
    // version property.
    void AddNotification(const QString&, const QVariantMap&) {}
};

class PortalHotkeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void triggerNotation_data();
    void triggerNotation();
    void bindsEveryCombinationInOneSession();
    void pressAndReleaseReachTheAction();
    void strayEdgesAreIgnored();
    void rebindingReleasesAndClosesTheOldSession();
    void refusedBindingIsLoggedNotBound();
    void desktopClosingTheSessionReleasesHeldKeys();
    void missingPortalIsUnsupported_data();
    void missingPortalIsUnsupported();

private:
    // connectToBus returns the existing connection when the name is already in use, so cleanup can
    // reach the portal's connection again by its name.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
    // The serial gives each test its own client connection.
    QDBusConnection client() { return connect("client" + QString::number(serial_)); }

    QTemporaryDir logDir_;
    // A private dbus-daemon, so the tests never touch the session bus of the machine.
    QProcess daemon_;
    QString address_;
    // Increased in every init, including the tests that make no portal, so connection names never
    // repeat.
    int serial_ = 0;
    QThread thread_;
    FakePortal* portal_ = nullptr;
    // Every log line written during the current test, through the listener; cleared in init.
    QStringList log_;
    int listener_ = -1;
};

void PortalHotkeysTest::initTestCase() {
    // Registered before any shortcut list is marshalled, on either side.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    QVERIFY(logDir_.isValid());
    Logger::setLogFilePath(logDir_.filePath("logs.txt"));
    // --print-address=1 makes the daemon write its bus address to standard output, which is read
    // as one line once it arrives.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(daemon_.waitForStarted(), "dbus-daemon is needed (package dbus)");
    QTRY_VERIFY(daemon_.canReadLine());
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    // Started before any test, since each init moves its portal onto this thread.
    thread_.start();
    listener_ = Logger::addListener([this](const QString& line) { log_ << line; });
}

void PortalHotkeysTest::cleanupTestCase() {
    // Stops the listener before the test object goes away, since the listener captures this.
    Logger::removeListener(listener_);
    // The portal thread stops before the daemon, so nothing still uses the bus when it goes.
    thread_.quit();
    thread_.wait();
    daemon_.terminate();
    daemon_.waitForFinished();
}

// A fresh portal on its own thread and bus name for each test.
void PortalHotkeysTest::init() {
    log_.clear();
    ++serial_;
    if (QByteArray(QTest::currentTestFunction()).startsWith("missingPortal")) return;
    QDBusConnection bus = connect("portal" + QString::number(serial_));
    portal_ = new FakePortal(bus);
    // QtDBus delivers calls to an object in its own thread, so its slots run on thread_ while the
    // test thread waits, as a portal in another process would.
    portal_->moveToThread(&thread_);
    // The object is in place before the service name is claimed, so a client that sees the name
    // finds the path already served.
    QVERIFY(bus.registerObject(kPortalPath, portal_,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    QVERIFY(bus.registerService(PortalGlobalHotkeys::kService));
}

void PortalHotkeysTest::cleanup() {
    if (!portal_) return;
    const QString name = "portal" + QString::number(serial_);
    // Gets the same connection init used, by its name.
    QDBusConnection bus = connect(name);
    bus.unregisterService(PortalGlobalHotkeys::kService);
    bus.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
    // The portal lives on another thread, so deleteLater is queued there rather than deleting it
    // from here; its session objects go with it as children.
    QMetaObject::invokeMethod(portal_, &QObject::deleteLater);
    portal_ = nullptr;
    // Dropping the connection also frees anything still registered on it.
    QDBusConnection::disconnectFromBus(name);
}

void PortalHotkeysTest::triggerNotation_data() {
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<QString>("trigger");
    using namespace hotkeymod;
    // Whatever order the flags are combined in, the notation lists them as CTRL, ALT, SHIFT, LOGO,
    // as the second row shows.
    QTest::newRow("ctrl+shift+h") << (kControl | kShift) << 0x68u << "CTRL+SHIFT+h";
    QTest::newRow("every modifier, in the notation's order") << (kMeta | kShift | kAlt | kControl) << 0x20u
                                                             << "CTRL+ALT+SHIFT+LOGO+space";
    QTest::newRow("F5 alone") << 0u << 0xFFC2u << "F5";
    QTest::newRow("ñ") << kAlt << 0xF1u << "ALT+ntilde";
    // Without a keysym no trigger is produced, and registering such a chord is refused as
    // InvalidKey.
    QTest::newRow("no keysym") << kControl << 0u << "";
}

void PortalHotkeysTest::triggerNotation() {
    QFETCH(uint, modifiers);
    QFETCH(uint, keysym);
    QFETCH(QString, trigger);
    // The last two chord fields stay zero in every row.
    QCOMPARE(PortalGlobalHotkeys::triggerOf(HotkeyChord{modifiers, keysym, 0, 0}), trigger);
}

void PortalHotkeysTest::bindsEveryCombinationInOneSession() {
    QDBusConnection bus = client();
    // available is checked first; createOrNone should then give an object that reports itself
    // supported.
    QVERIFY(PortalGlobalHotkeys::available(bus));
    auto hotkeys = PortalGlobalHotkeys::createOrNone(bus);
    QVERIFY(hotkeys->supported());
    QVERIFY(hotkeys->registerHotkey("hide-1", {hotkeymod::kControl | hotkeymod::kShift, 0x68}).ok());
    QVERIFY(hotkeys->registerHotkey("ptt-1", {0, 0xFFC2}).ok());
    // A chord without a keysym is refused on the spot and never reaches the portal.
    QCOMPARE(hotkeys->registerHotkey("bad", {hotkeymod::kControl, 0}).status, HotkeyRegistration::Status::InvalidKey);
    // Both valid hotkeys go in one BindShortcuts call on one session, in the order they were
    // registered.
    QTRY_COMPARE(portal_->bound().size(), 1);
    const auto bound = portal_->bound().first();
    QCOMPARE(portal_->sessions(), QStringList{bound.session});
    QCOMPARE(bound.shortcuts.size(), 2);
    QCOMPARE(bound.shortcuts[0].id, "hide-1");
    QCOMPARE(bound.shortcuts[0].options.value("preferred_trigger").toString(), "CTRL+SHIFT+h");
    QVERIFY(!bound.shortcuts[0].options.value("description").toString().isEmpty());
    QCOMPARE(bound.shortcuts[1].id, "ptt-1");
    QCOMPARE(bound.shortcuts[1].options.value("preferred_trigger").toString(), "F5");
    // The static type is the generic interface; the cast reaches bound(), which turns true once
    // the portal's Response has arrived.
    auto* portal = static_cast<PortalGlobalHotkeys*>(hotkeys.get());
    QTRY_VERIFY(portal->bound());
    QTRY_VERIFY(log_.contains("[GlobalShortcuts] Bound 2 shortcuts: Pulsa CTRL+SHIFT+h, Pulsa F5"));
    // Leaving closes the session.
    hotkeys.reset();
    QTRY_COMPARE(portal_->closed(), QStringList{bound.session});
}

void PortalHotkeysTest::pressAndReleaseReachTheAction() {
    MemoryPreferencesStore store;
    SettingsService settings(&store);
    // keyId 104 is 0x68, the keysym that turns into "h", so control and shift give the trigger
    // CTRL+SHIFT+h. The identifier ptt-7 becomes the portal shortcut id, while the JSON key ptt is
    // the action edges report.
    store.setString(prefkeys::kCustomKeybinds,
                    R"({"ptt":{"identifier":"ptt-7","key":{"keyId":104},"modifiers":["control","shift"],"scope":"system"}})");
    PortalGlobalHotkeys hotkeys(client());
    KeybindService service(settings, &hotkeys);
    QList<KeybindService::KeyEdge> edges;
    QObject context;
    Subscription s = service.onKeyEdge().subscribe(&context, [&](const KeybindService::KeyEdge& e) { edges << e; });
    QVERIFY(!service.initialize());
    QTRY_VERIFY(hotkeys.bound());
    QCOMPARE(portal_->bound().first().shortcuts.first().options.value("preferred_trigger").toString(), "CTRL+SHIFT+h");

    // Activated becomes a Pressed edge and Deactivated a Released edge, both reported under the
    // action name rather than the shortcut id.
    portal_->send("Activated", hotkeys.session(), "ptt-7");
    QTRY_COMPARE(edges.size(), 1);
    QCOMPARE(edges[0].action, QString("ptt"));
    QCOMPARE(edges[0].edge, HotkeyEdge::Pressed);
    portal_->send("Deactivated", hotkeys.session(), "ptt-7");
    QTRY_COMPARE(edges.size(), 2);
    QCOMPARE(edges[1].action, QString("ptt"));
    QCOMPARE(edges[1].edge, HotkeyEdge::Released);
}

void PortalHotkeysTest::strayEdgesAreIgnored() {
    PortalGlobalHotkeys hotkeys(client());
    QStringList seen;
    recordEdges(hotkeys, seen);
    hotkeys.registerHotkey("ptt-1", {0, 0xFFC2});
    QTRY_VERIFY(hotkeys.bound());
    const QString session = hotkeys.session();
    portal_->send("Deactivated", session, "ptt-1");                               // up without down
    portal_->send("Activated", session, "unknown");                               // not ours
    portal_->send("Activated", "/org/freedesktop/portal/desktop/session/x/y", "ptt-1");  // another session
    portal_->send("Activated", session, "ptt-1");
    portal_->send("Activated", session, "ptt-1");  // a repeat while held
    portal_->send("Deactivated", session, "ptt-1");
    // Of the six signals only the first Activated and the final Deactivated on its own session
    // count: the unmatched up, the foreign id, the other session and the repeat while held are all
    // dropped.
    QTRY_COMPARE(seen, (QStringList{"ptt-1 down", "ptt-1 up"}));
}

void PortalHotkeysTest::rebindingReleasesAndClosesTheOldSession() {
    PortalGlobalHotkeys hotkeys(client());
    QStringList seen;
    recordEdges(hotkeys, seen);
    hotkeys.registerHotkey("ptt-1", {0, 0xFFC2});
    QTRY_VERIFY(hotkeys.bound());
    const QString first = hotkeys.session();
    portal_->send("Activated", first, "ptt-1");
    QTRY_COMPARE(seen, QStringList{"ptt-1 down"});
    // The settings change a binding: everything is registered again.
    hotkeys.unregisterAll();
    // The new hotkey is registered while the old session still exists: the held key is released,
    // the old session is closed and a second session is bound.
    hotkeys.registerHotkey("ptt-2", {hotkeymod::kAlt, 0x70});
    QTRY_COMPARE(portal_->bound().size(), 2);
    QCOMPARE(seen, (QStringList{"ptt-1 down", "ptt-1 up"}));
    QTRY_COMPARE(portal_->closed(), QStringList{first});
    QTRY_VERIFY(hotkeys.bound());
    QVERIFY(hotkeys.session() != first);
    QCOMPARE(portal_->bound().last().shortcuts.size(), 1);
    QCOMPARE(portal_->bound().last().shortcuts.first().options.value("preferred_trigger").toString(), "ALT+p");
    // The old session's key no longer counts.
    portal_->send("Activated", first, "ptt-1");
    portal_->send("Activated", hotkeys.session(), "ptt-2");
    QTRY_COMPARE(seen.size(), 3);
    QCOMPARE(seen.last(), "ptt-2 down");
    // Nothing left: the session goes and no new one is made.
    hotkeys.unregisterAll();
    QTRY_COMPARE(portal_->closed().size(), 2);
    // No third session was created after the last unregisterAll.
    QCOMPARE(portal_->sessions().size(), 2);
}

void PortalHotkeysTest::refusedBindingIsLoggedNotBound() {
    // Set before the hotkeys exist, so the very first BindShortcuts is answered with code 1, user
    // cancelled.
    portal_->setBindAnswer(1);
    PortalGlobalHotkeys hotkeys(client());
    hotkeys.registerHotkey("ptt-1", {0, 0xFFC2});
    QTRY_VERIFY(log_.contains("[GlobalShortcuts] BindShortcuts cancelled by the user"));
    QVERIFY(!hotkeys.bound());
}

void PortalHotkeysTest::desktopClosingTheSessionReleasesHeldKeys() {
    PortalGlobalHotkeys hotkeys(client());
    QStringList seen;
    recordEdges(hotkeys, seen);
    hotkeys.registerHotkey("ptt-1", {0, 0xFFC2});
    QTRY_VERIFY(hotkeys.bound());
    const QString session = hotkeys.session();
    portal_->send("Activated", session, "ptt-1");
    QTRY_COMPARE(seen.size(), 1);
    portal_->closeFromDesktop(session);
    // The Closed signal releases the key that was held, clears the session and is logged.
    QTRY_COMPARE(seen, (QStringList{"ptt-1 down", "ptt-1 up"}));
    QVERIFY(hotkeys.session().isEmpty());
    QVERIFY(log_.contains("[GlobalShortcuts] The desktop closed the shortcuts session"));
}

void PortalHotkeysTest::missingPortalIsUnsupported_data() {
    QTest::addColumn<bool>("otherPortal");
    QTest::newRow("no portal on the bus") << false;
    QTest::newRow("a portal without global shortcuts") << true;
}

void PortalHotkeysTest::missingPortalIsUnsupported() {
    QFETCH(bool, otherPortal);
    const QString name = "other" + QString::number(serial_);
    OtherPortal* other = nullptr;
    // With this row the portal's name is taken by an object lacking GlobalShortcuts; without it
    // the name is not on the bus at all.
    if (otherPortal) {
        QDBusConnection bus = connect(name);
        other = new OtherPortal;
        other->moveToThread(&thread_);
        QVERIFY(bus.registerObject(kPortalPath, other, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(PortalGlobalHotkeys::kService));
    }
    QDBusConnection bus = client();
    QVERIFY(!PortalGlobalHotkeys::available(bus));
    // Even when unsupported, createOrNone returns an object, which refuses each registration as
    // Unsupported.
    auto hotkeys = PortalGlobalHotkeys::createOrNone(bus);
    QVERIFY(!hotkeys->supported());
    QCOMPARE(hotkeys->registerHotkey("ptt-1", {0, 0xFFC2}).status, HotkeyRegistration::Status::Unsupported);
    QVERIFY(log_.contains(
        "[GlobalShortcuts] No global shortcuts on this desktop (no key grabs, no shortcuts portal)"));
    if (other) {
        // Drops the name before the object goes; deleteLater is queued to the object's own thread.
        QDBusConnection::disconnectFromBus(name);
        QMetaObject::invokeMethod(other, &QObject::deleteLater);
    }
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(PortalHotkeysTest)
#include "tst_portal_hotkeys.moc"
