// The chat page's hand-overs on the main window's navigator: the team switch and
// the ban screen, with the overlay steps around them.
#include "LogCapture.h"
#include "Navigator.h"
#include "NavigatorChatHost.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "platform/overlay/FakeOverlay.h"
#include "ui/entry/BanScreen.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

namespace {

// The overlay window and its pass-through, their calls named briefly.
struct RecordingOverlay {
    // The pass-through is built on the same window, so its calls are recorded in window.calls as
    // well.
    FakeOverlayWindow window;
    FakeInputPassthrough passthrough{window};
    QStringList calls() const {
        static const QMap<QString, QString> names{
            {"init", "init"}, {"enableOverlay", "enable"}, {"disableOverlay", "disable"},
            {"setClickThrough", "clickThrough"}, {"setInteractiveRects", "rects"},
            {"clearInteractiveRegion", "clearRegion"}, {"makeFullScreenOnVirtualDesktop", "virtualDesktop"},
            {"makeFullScreenOnPrimaryOnly", "primaryOnly"}, {"registerDefaultHotkey", "registerHotkey"},
            {"unregisterHotkey", "unregisterHotkey"}, {"setPassthrough", "passthrough"}};
        QStringList out;
        // A name missing from the map becomes an empty string instead of being skipped, so an
        // unexpected call still shows as an extra entry.
        for (const std::string& c : window.calls) out.append(names.value(QString::fromStdString(c)));
        return out;
    }
};

}  // namespace

class NavigatorChatHostTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test: a fresh log capture and navigator, plus factories that record the
    // login callback and each chat page's user and team. One plain page is pushed so the stack
    // starts non-empty.
    void init() {
        logged_.emplace();
        navigator_ = std::make_unique<Navigator>();
        signedIn_ = {};
        chatPages_.clear();
        navigator_->setLoginPageFactory([this](Navigator::LoginSuccess done) {
            signedIn_ = std::move(done);
            auto* page = new QWidget;
            page->setObjectName("loginPage");
            return page;
        });
        navigator_->setChatPageFactory([this](const ChatPageArgs& args) {
            chatPages_.append(args.userName + " " + args.team);
            lastOverlay_ = args.overlayWindow;
            // Calls the page's scene callback at once, so the host's logging of scene changes can
            // be checked.
            args.onSceneChanged("s-9");
            auto* page = new QWidget;
            page->setObjectName("chatPage");
            return page;
        });
        navigator_->push(new QWidget);
    }
    // Drops the capture so its listener is gone before the next init builds a new one.
    void cleanup() { logged_.reset(); }

    void teamSwitch_data() {
        QTest::addColumn<bool>("windowFound");
        QTest::addColumn<QStringList>("afterSignIn");
        QTest::newRow("overlay found") << true
                                       << QStringList{"init", "enable", "virtualDesktop", "registerHotkey"};
        QTest::newRow("overlay not found") << false << QStringList{"init", "registerHotkey"};
    }
    // Switching team disables the overlay and unregisters the hotkey, then replaces the stack with
    // the login page. After sign-in it builds a chat page on the same overlay. Enabling and going
    // full-screen on the virtual desktop happen only when the window was found.
    void teamSwitch() {
        QFETCH(bool, windowFound);
        QFETCH(QStringList, afterSignIn);
        RecordingOverlay overlay;
        overlay.window.found = windowFound;
        NavigatorChatHost host(navigator_.get(), clock_, &overlay.window, &overlay.passthrough);
        host.switchTeam();
        QCOMPARE(overlay.calls(), (QStringList{"disable", "primaryOnly", "unregisterHotkey"}));
        QCOMPARE(navigator_->top()->objectName(), "loginPage");
        // Depth 1 shows the earlier page was replaced, not kept underneath.
        QCOMPARE(navigator_->depth(), 1);

        // Clears the recorded calls so only the sign-in steps are compared.
        overlay.window.calls.clear();
        signedIn_("Ana", "DT");
        QCOMPARE(overlay.calls(), afterSignIn);
        QCOMPARE(chatPages_, QStringList{"Ana DT"});
        QCOMPARE(lastOverlay_, static_cast<OverlayWindow*>(&overlay.window));  // the new page is on the overlay too
        QCOMPARE(navigator_->top()->objectName(), "chatPage");
        QVERIFY(logged_->has("[SwitchTeam] Login done: Ana, DT"));
        QCOMPARE(logged_->has("[SwitchTeam] Overlay re-enabled"), windowFound);
        QVERIFY(logged_->has("Escena local cambiada a: s-9"));
    }

    // The ban screen gets the overlay as pass-through and click-through, with no interactive
    // region, on the whole virtual desktop. "banned_global" sets globalBan and leaves notInGame
    // false.
    void bannedShowsTheBanScreenAndLeadsBackToLogin() {
        RecordingOverlay overlay;
        NavigatorChatHost host(navigator_.get(), clock_, &overlay.window, &overlay.passthrough);
        BannedEvent event;
        event.banType = "banned_global";
        event.message = "Trampas";
        event.discordCode = "ab1";
        host.showBanned(event);
        QCOMPARE(overlay.calls(), (QStringList{"passthrough", "clickThrough", "clearRegion", "virtualDesktop"}));
        auto* ban = qobject_cast<BanScreen*>(navigator_->top());
        QVERIFY(ban);
        QCOMPARE(navigator_->depth(), 1);
        QVERIFY(ban->params().globalBan);
        QVERIFY(!ban->params().notInGame);
        QCOMPARE(ban->params().message, std::optional<QString>("Trampas"));
        QCOMPARE(ban->params().discordCode, std::optional<QString>("ab1"));

        // The ban screen's back action returns to login; signing in from there builds a chat page
        // without repeating any overlay call.
        ban->params().back();
        QCOMPARE(navigator_->top()->objectName(), "loginPage");
        overlay.window.calls.clear();
        signedIn_("Ana", "GC");
        QCOMPARE(chatPages_, QStringList{"Ana GC"});
        // Not a team switch: the overlay steps are the root's, not repeated here.
        QVERIFY(overlay.calls().isEmpty());
    }

    // The host also works with neither an overlay window nor a pass-through given.
    void withoutOverlayTheScreensStillChange() {
        NavigatorChatHost host(navigator_.get(), clock_);
        host.switchTeam();
        QCOMPARE(navigator_->top()->objectName(), "loginPage");
        signedIn_("Ana", "PL");
        QCOMPARE(chatPages_, QStringList{"Ana PL"});
    }

private:
    test::ScratchLogFile logFile_;
    // Time moves only when a test advances it, so nothing scheduled fires by itself here.
    ManualScheduler clock_;
    std::unique_ptr<Navigator> navigator_;
    Navigator::LoginSuccess signedIn_;
    QStringList chatPages_;
    OverlayWindow* lastOverlay_ = nullptr;
    std::optional<test::LogCapture> logged_;
};

QTEST_MAIN(NavigatorChatHostTest)
#include "tst_navigator_chat_host.moc"
