// The chat page's hand-overs on the main window's navigator: the team switch and
// the ban screen, with the overlay steps around them.
#include "Navigator.h"
#include "NavigatorChatHost.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "ui/chat/OverlayControls.h"
#include "ui/entry/BanScreen.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;

namespace {

class RecordingOverlay final : public OverlayControls {
public:
    void prepareOverlay() override { calls.append("prepare"); }
    void setPassthrough() override { calls.append("passthrough"); }
    void setClickThrough() override { calls.append("clickThrough"); }
    void setInteractiveRects(const QList<QRectF>&) override { calls.append("rects"); }
    void clearInteractiveRegion() override { calls.append("clearRegion"); }
    void makeFullScreenOnVirtualDesktop() override { calls.append("virtualDesktop"); }
    void makeFullScreenOnPrimaryOnly() override { calls.append("primaryOnly"); }
    bool init() override {
        calls.append("init");
        return found;
    }
    void enableOverlay() override { calls.append("enable"); }
    void disableOverlay() override { calls.append("disable"); }
    bool registerDefaultHotkey() override {
        calls.append("registerHotkey");
        return true;
    }
    void unregisterHotkey() override { calls.append("unregisterHotkey"); }
    QStringList calls;
    bool found = true;
};

}  // namespace

class NavigatorChatHostTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Logger::setLogFilePath(logDir_.filePath("logs.txt"));
        Logger::setPrintToStderr(false);
        logged_.clear();
        listener_ = Logger::addListener([this](const QString& line) { logged_.append(line); });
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
            args.onSceneChanged("s-9");
            auto* page = new QWidget;
            page->setObjectName("chatPage");
            return page;
        });
        navigator_->push(new QWidget);
    }
    void cleanup() { Logger::removeListener(listener_); }

    void teamSwitch_data() {
        QTest::addColumn<bool>("windowFound");
        QTest::addColumn<QStringList>("afterSignIn");
        QTest::newRow("overlay found") << true
                                       << QStringList{"init", "enable", "virtualDesktop", "registerHotkey"};
        QTest::newRow("overlay not found") << false << QStringList{"init", "registerHotkey"};
    }
    void teamSwitch() {
        QFETCH(bool, windowFound);
        QFETCH(QStringList, afterSignIn);
        RecordingOverlay overlay;
        overlay.found = windowFound;
        NavigatorChatHost host(navigator_.get(), clock_, &overlay);
        host.switchTeam();
        QCOMPARE(overlay.calls, (QStringList{"disable", "primaryOnly", "unregisterHotkey"}));
        QCOMPARE(navigator_->top()->objectName(), "loginPage");
        QCOMPARE(navigator_->depth(), 1);

        overlay.calls.clear();
        signedIn_("Ana", "DT");
        QCOMPARE(overlay.calls, afterSignIn);
        QCOMPARE(chatPages_, QStringList{"Ana DT"});
        QCOMPARE(navigator_->top()->objectName(), "chatPage");
        QVERIFY(logged_.contains("[SwitchTeam] Login done: Ana, DT"));
        QCOMPARE(logged_.contains("[SwitchTeam] Overlay re-enabled"), windowFound);
        QVERIFY(logged_.contains("Escena local cambiada a: s-9"));
    }

    void bannedShowsTheBanScreenAndLeadsBackToLogin() {
        RecordingOverlay overlay;
        NavigatorChatHost host(navigator_.get(), clock_, &overlay);
        BannedEvent event;
        event.banType = "banned_global";
        event.message = "Trampas";
        event.discordCode = "ab1";
        host.showBanned(event);
        QCOMPARE(overlay.calls, (QStringList{"passthrough", "clickThrough", "clearRegion", "virtualDesktop"}));
        auto* ban = qobject_cast<BanScreen*>(navigator_->top());
        QVERIFY(ban);
        QCOMPARE(navigator_->depth(), 1);
        QVERIFY(ban->params().globalBan);
        QVERIFY(!ban->params().notInGame);
        QCOMPARE(ban->params().message, std::optional<QString>("Trampas"));
        QCOMPARE(ban->params().discordCode, std::optional<QString>("ab1"));

        ban->params().back();
        QCOMPARE(navigator_->top()->objectName(), "loginPage");
        overlay.calls.clear();
        signedIn_("Ana", "GC");
        QCOMPARE(chatPages_, QStringList{"Ana GC"});
        // Not a team switch: the overlay steps are the root's, not repeated here.
        QVERIFY(overlay.calls.isEmpty());
    }

    void withoutOverlayTheScreensStillChange() {
        NavigatorChatHost host(navigator_.get(), clock_);
        host.switchTeam();
        QCOMPARE(navigator_->top()->objectName(), "loginPage");
        signedIn_("Ana", "PL");
        QCOMPARE(chatPages_, QStringList{"Ana PL"});
    }

private:
    QTemporaryDir logDir_;
    ManualScheduler clock_;
    std::unique_ptr<Navigator> navigator_;
    Navigator::LoginSuccess signedIn_;
    QStringList chatPages_;
    QStringList logged_;
    int listener_ = 0;
};

QTEST_MAIN(NavigatorChatHostTest)
#include "tst_navigator_chat_host.moc"
