/*
 * Tests VornOverlayApp, the top-level window, with every dependency supplied through its Services
 * struct. These are a ManualScheduler for time, an in-memory preferences store, a ThemeService, a
 * NetworkController, a FakeLoginBackend, and lambdas for URL opening, process exit and the update
 * check. The tests follow the start sequence from spinner through the age gate to the login page,
 * the delayed update check, and the overlay-window steps run after sign-in. They also cover the
 * chat page factory, theme recolouring, and the announcement layer that wraps the navigator.
 * drainUntilIdle flushes queued work between steps, and LogCapture records log lines so tests can
 * assert which overlay messages appeared.
 */
#include "EntryTestSupport.h"
#include "FakeLoginBackend.h"

#include "app/VornOverlayApp.h"
#include "platform/overlay/FakeOverlay.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/theme/ThemeService.h"
#include "ui/entry/AgeVerificationPage.h"
#include "ui/entry/GlobalAnnouncementOverlay.h"
#include "ui/entry/LoginPage.h"
#include "ui/style/WindowLook.h"

#include "EventLoopDrain.h"
#include "LogCapture.h"

#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

class AppRootTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock_;
    std::unique_ptr<MemoryPreferencesStore> store_;
    std::unique_ptr<ThemeService> themes_;
    std::unique_ptr<NetworkController> network_;
    std::unique_ptr<FakeLoginBackend> backend_;
    std::optional<LogCapture> log_;
    // Count calls to the update-check and update-dialog hooks; updateAvailable_ is the answer the
    // fake check reports.
    int updateChecks_ = 0;
    int updateDialogs_ = 0;
    bool updateAvailable_ = true;
    // The arguments each chat page factory call received, in call order.
    QList<ChatPageArgs> chatPages_;

    // Builds a fresh Services value from the current fixtures on each call; the update lambdas
    // capture this, so they must not outlive the test.
    VornOverlayApp::Services services() {
        VornOverlayApp::Services s;
        s.scheduler = clock_.get();
        s.preferences = store_.get();
        s.themes = themes_.get();
        s.network = network_.get();
        s.loginBackend = backend_.get();
        s.addresses = testAddresses();
        s.opener = [](const QUrl&) { return true; };
        s.exitProcess = [](int) {};
        // The fake check answers later on context rather than inside the call. It copies
        // updateAvailable_ when called, so a later change to the flag does not alter an answer
        // already pending.
        s.update.checkForUpdates = [this](QObject* context, std::function<void(bool)> done) {
            ++updateChecks_;
            FakeLoginBackend::later(context, [done, a = updateAvailable_] { done(a); });
        };
        // The fake dialog reports closing at once, so the app carries on as if the user had
        // dismissed it.
        s.update.showUpdateDialog = [this](QWidget*, std::function<void()> closed) {
            ++updateDialogs_;
            closed();
        };
        return s;
    }

    // A root whose age flag is already confirmed, with the signed-in user on the team choice.
    std::unique_ptr<VornOverlayApp> signedInRoot(VornOverlayApp::Services s) {
        // Storing the age flag first skips the age gate, so after the drain the navigator shows
        // the login page.
        store_->setBool(QString::fromLatin1(AgeVerificationPage::kPreferenceKey), true);
        backend_->user = sessionUser(QStringLiteral("MarcosCNP_77"), QStringLiteral("marcos.cnp@sierrazul.es"));
        backend_->servers = {server(QStringLiteral("s1"), QStringLiteral("Principal"), QString())};
        auto root = std::make_unique<VornOverlayApp>(std::move(s));
        root->resize(1280, 800);
        root->show();
        drainUntilIdle();
        auto* login = qobject_cast<LoginPage*>(root->navigator()->top());
        // If the login page is not on top, the root is returned untouched so the caller's own
        // assertions report what is shown instead.
        if (!login) return root;
        // Drives the login flow through its internal hooks: select the single fake server, choose
        // a team, then submit; the following drain lets the asynchronous backend replies and the
        // page change complete.
        login->flow()._onServerSelected(backend_->servers.first());
        login->flow()._chooseTeam(QStringLiteral("CNP"));
        login->flow()._procesarLogin();
        drainUntilIdle();
        return root;
    }

    // Prefix match, because several log lines end in variable text such as an error message or a
    // window handle.
    bool logged(const QString& start) const { return log_->hasPrefix(start); }

private slots:
    // The clock is created first because the theme service and network controller take it; cleanup
    // destroys them in the reverse order.
    void init() {
        clock_ = std::make_unique<ManualScheduler>();
        store_ = std::make_unique<MemoryPreferencesStore>();
        themes_ = std::make_unique<ThemeService>(store_.get(), *clock_);
        themes_->initialize();
        network_ = std::make_unique<NetworkController>(*clock_, QStringLiteral("http://127.0.0.1:9"));
        backend_ = std::make_unique<FakeLoginBackend>();
        log_.emplace();
        updateChecks_ = updateDialogs_ = 0;
        updateAvailable_ = true;
        chatPages_.clear();
    }
    // Stops capturing and drains pending work while all services still exist, then destroys them
    // in reverse order of creation.
    void cleanup() {
        log_.reset();
        drainUntilIdle();
        network_.reset();
        themes_.reset();
        backend_.reset();
        store_.reset();
        clock_.reset();
    }

    // The spinner is on top right after construction. The age preference is read asynchronously,
    // so the age gate appears only after draining. Confirming replaces the gate with the login
    // page, leaving depth 1, and stores true under the age key.
    void firstRunShowsTheSpinnerThenTheAgeGateThenTheLoginPage() {
        VornOverlayApp root(services());
        QCOMPARE(root.navigator()->top()->objectName(), QStringLiteral("startSpinner"));
        drainUntilIdle();
        QVERIFY(qobject_cast<AgeVerificationPage*>(root.navigator()->top()));
        button(root.navigator()->top(), QStringLiteral("Tengo 18 años o más - Entrar"))->click();
        drainUntilIdle();
        QVERIFY(qobject_cast<LoginPage*>(root.navigator()->top()));
        QCOMPARE(root.navigator()->depth(), 1);
        QCOMPARE(store_->getBool(QString::fromLatin1(AgeVerificationPage::kPreferenceKey)), std::optional<bool>(true));
    }

    void aConfirmedAgeGoesStraightToTheLoginPage() {
        store_->setBool(QString::fromLatin1(AgeVerificationPage::kPreferenceKey), true);
        VornOverlayApp root(services());
        drainUntilIdle();
        QVERIFY(qobject_cast<LoginPage*>(root.navigator()->top()));
        // No age page is ever created when the flag is already stored.
        QVERIFY(root.findChildren<AgeVerificationPage*>().isEmpty());
    }

    // The check is scheduled on the injected clock: 1999 ms gives no call and the 2000th ms gives
    // one. With an update available, the dialog hook runs once, and later time never repeats the
    // check.
    void theUpdateCheckRunsTwoSecondsAfterStart() {
        VornOverlayApp root(services());
        drainUntilIdle();
        clock_->advance(1999ms);
        drainUntilIdle();
        QCOMPARE(updateChecks_, 0);
        clock_->advance(1ms);
        drainUntilIdle();
        QCOMPARE(updateChecks_, 1);
        QCOMPARE(updateDialogs_, 1);
        clock_->advance(60s);
        QCOMPARE(updateChecks_, 1);
    }

    // Destroying the root at 1 s, before the 2 s mark, must keep the scheduled check from ever
    // running.
    void noUpdateCheckOnceTheRootIsGone() {
        auto root = std::make_unique<VornOverlayApp>(services());
        clock_->advance(1s);
        root.reset();
        clock_->advance(5s);
        drainUntilIdle();
        QCOMPARE(updateChecks_, 0);
    }

    // With the fake reporting no update, the check still runs once at 2 s but the dialog hook is
    // never called.
    void noDialogWhenNoUpdate() {
        updateAvailable_ = false;
        VornOverlayApp root(services());
        clock_->advance(2s);
        drainUntilIdle();
        QCOMPARE(updateChecks_, 1);
        QCOMPARE(updateDialogs_, 0);
    }

    // Without overlayWindow and inputPassthrough in Services, activation after login logs an error
    // and never logs a handle, yet the signed-in page still shows the account and team.
    void withoutAnOverlayWindowTheChatPageStillOpens() {
        VornOverlayApp::Services s = services();
        auto root = signedInRoot(s);
        QCOMPARE(root->navigator()->depth(), 1);
        QWidget* page = root->navigator()->top();
        QCOMPARE(page->objectName(), QStringLiteral("signedInPage"));
        QVERIFY(showsText(page, QStringLiteral("Sesión iniciada como marcos.cnp@sierrazul.es")));
        QVERIFY(showsText(page, QStringLiteral("Equipo: CNP")));
        QVERIFY(logged(QStringLiteral("Error al activar overlay tras login: ")));
        QVERIFY(!logged(QStringLiteral("Overlay HWND encontrado: ")));
        QVERIFY(root->findChildren<LoginPage*>().isEmpty());  // no way back to it
    }

    // The fake overlay records each call by name, and the expected list fixes the order: init,
    // enable, full screen, then hotkey. Only log lines with the two overlay prefixes are compared,
    // so unrelated logging cannot break the check.
    void signInRunsTheOverlayStepsInOrderThenTheChatPage() {
        VornOverlayApp::Services s = services();
        FakeOverlayWindow overlay;
        overlay.handle = 4242;
        FakeInputPassthrough passthrough(overlay);
        s.overlayWindow = &overlay;
        s.inputPassthrough = &passthrough;
        auto root = signedInRoot(s);
        QCOMPARE(overlay.calls, (std::vector<std::string>{"init", "enableOverlay", "makeFullScreenOnVirtualDesktop",
                                                          "registerDefaultHotkey"}));
        QStringList overlayLines;
        for (const QString& line : log_->lines) {
            if (line.startsWith(QLatin1String("Overlay")) || line.startsWith(QLatin1String("Resultado"))) {
                overlayLines << line;
            }
        }
        QCOMPARE(overlayLines, (QStringList{QStringLiteral("Overlay HWND encontrado: 4242"),
                                            QStringLiteral("Overlay habilitado correctamente."),
                                            QStringLiteral("Resultado registro hotkey: true (hwnd=4242)")}));
        QVERIFY(!logged(QStringLiteral("Error al activar overlay tras login: ")));
    }

    // With found = false the sequence stops after init and one error line gives the reason, yet
    // navigation still reaches the signed-in page.
    void aFailingStepSkipsTheRestAndTheChatPageOpensAnyway() {
        VornOverlayApp::Services s = services();
        FakeOverlayWindow overlay;
        overlay.found = false;
        FakeInputPassthrough passthrough(overlay);
        s.overlayWindow = &overlay;
        s.inputPassthrough = &passthrough;
        auto root = signedInRoot(s);
        QCOMPARE(overlay.calls, std::vector<std::string>{"init"});
        QVERIFY(logged(QStringLiteral("Error al activar overlay tras login: No se encontró la ventana principal del "
                                      "runner Lumen (HWND = 0).\n")));
        QCOMPARE(root->navigator()->top()->objectName(), QStringLiteral("signedInPage"));
    }

    // Replaces the chat page factory so the test sees the arguments, and calls onSignedIn directly
    // without the login flow. The scene callback carried in the arguments must log the new scene,
    // and the factory's page must become the top.
    void theChatPageFactoryGetsTheSignInAndLogsSceneChanges() {
        VornOverlayApp::Services s = services();
        auto root = std::make_unique<VornOverlayApp>(s);
        root->navigator()->setChatPageFactory([this](const ChatPageArgs& args) {
            chatPages_.append(args);
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("chatPage"));
            return page;
        });
        root->onSignedIn(QStringLiteral("LuciaMartinez09"), QStringLiteral("061"));
        QCOMPARE(chatPages_.size(), 1);
        QCOMPARE(chatPages_[0].userName, QStringLiteral("LuciaMartinez09"));
        QCOMPARE(chatPages_[0].team, QStringLiteral("061"));
        chatPages_[0].onSceneChanged(QStringLiteral("scene-9"));
        QVERIFY(log_->has(QStringLiteral("Escena local cambiada a: scene-9")));
        QCOMPARE(root->navigator()->top()->objectName(), QStringLiteral("chatPage"));
    }

    // 250 ms of clock time plus a drain lets the theme change reach the window; the same page
    // object must stay on top with only its palette colours changed.
    void aThemeChangeRecoloursTheWindowWithoutChangingTheScreen() {
        auto root = signedInRoot(services());
        QWidget* screen = root->navigator()->top();
        themes_->setTheme(QStringLiteral("ocean_breeze"));
        clock_->advance(250ms);
        drainUntilIdle();
        QCOMPARE(root->navigator()->top(), screen);
        QCOMPARE(screen->palette().color(QPalette::Window), QColor::fromRgba(0xFF0D47A1));
        QCOMPARE(screen->palette().color(QPalette::Highlight), QColor::fromRgba(0xFF4FC3F7));
    }

    // showLoginPage replaces the current page rather than pushing onto it, so depth stays 1.
    void theLoginPageCanBeShownAgainThroughTheNavigator() {
        auto root = signedInRoot(services());
        root->navigator()->showLoginPage();
        drainUntilIdle();
        QCOMPARE(root->navigator()->depth(), 1);
        QVERIFY(qobject_cast<LoginPage*>(root->navigator()->top()));
    }

    // The navigator is the announcement layer's wrapped child, so announcements draw above
    // whichever page the navigator shows.
    void announcementsAreDrawnAboveEveryScreen() {
        VornOverlayApp root(services());
        QCOMPARE(root.announcementLayer()->child(), root.navigator());
    }
};

QTEST_MAIN(AppRootTest)
#include "tst_app_root.moc"
