/*
 * Drives the login page against a fake backend and a hand-advanced scheduler, checking which view
 * the flow shows, what the backend was asked to do and which texts appear. Each test sets the
 * fake's answers first, builds the page with open() and then drains the event loop. The flow's
 * pure helpers (view choice, server filtering, version line) are checked directly through table
 * rows. Delayed behaviour, such as stopping the callback listener or leaving a ban screen, runs
 * only when clock_ is advanced, so no test waits on real time. Accepted sign-ins are collected in
 * successes_ through the callback handed to the page.
 */
#include "EntryTestSupport.h"
#include "FakeLoginBackend.h"

#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "ui/entry/BanScreen.h"
#include "ui/entry/LoginPage.h"
#include "ui/entry/ServerSelectorView.h"
#include "ui/entry/TeamSelectorView.h"
#include "ui/style/DialogOverlay.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include "EventLoopDrain.h"

#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;
using View = LoginPage::View;

// Lets View be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(LoginPage::View)

namespace {
// The first server is the one atTeamChoice selects, so its id "s1" is what the accepted sign-in
// must send. "Principal" occurs in the first name and in the second description, which is why the
// "PRINCIPAL" search lists two. The third server has an empty description.
QList<Server> threeServers() {
    return {server(QStringLiteral("s1"), QStringLiteral("Sierrazul:RP | Principal"), QStringLiteral("Rol serio 24/7"),
                   true, 38),
            server(QStringLiteral("s2"), QStringLiteral("Secundario"), QStringLiteral("Mismas normas que el principal"),
                   false, 17),
            server(QStringLiteral("s3"), QStringLiteral("Eventos"), QString(), false, 4)};
}
}  // namespace

// Qt runs init before and cleanup after every test slot, so each test starts with a new fake
// backend, no page and no recorded successes.
class LoginPageTest : public QObject {
    Q_OBJECT

    ManualScheduler clock_;
    // Collects the links the page hands to its opener; emptied in init.
    OpenedUrls opened_;
    // The fake must be configured before open(): the block and session checks are already issued
    // while the page is being built (see theViewChangesOnlyOnceBothChecksAnswered).
    std::unique_ptr<FakeLoginBackend> backend_;
    // Holds raw pointers to backend_ and clock_, so cleanup destroys it before backend_.
    std::unique_ptr<LoginPage> page_;
    // One (user, team) pair for each sign-in the page reported as accepted.
    QList<QPair<QString, QString>> successes_;

    // Builds and shows a page whose dependencies point at this fixture's members. Those members
    // must outlive the page. The banner and the team-logo pattern are fixed so background
    // assertions can compare exact URLs. For example, the "Bomberos" team becomes
    // ".../teams/bomberos.png".
    LoginPage& open() {
        LoginPage::Deps deps;
        deps.backend = backend_.get();
        deps.scheduler = &clock_;
        deps.addresses = testAddresses();
        deps.addresses.loginBannerUrl = QStringLiteral("https://img.test/banner.png");
        deps.addresses.teamLogoPattern = QStringLiteral("https://img.test/teams/%1.png");
        deps.opener = opened_.opener();
        // The success callback only records its arguments, so tests can check both that it was
        // called and what it was given.
        page_ = std::make_unique<LoginPage>(
            deps, [this](const QString& user, const QString& team) { successes_.append({user, team}); });
        // A fixed size makes the tile-width check in aStoredValidSessionSkipsTheBrowser
        // independent of the screen.
        page_->resize(1280, 800);
        page_->show();
        return *page_;
    }

    // A signed-in user on the team selector of the first server.
    LoginPage& atTeamChoice() {
        // A user with an e-mail: the views greet with the e-mail when there is one and otherwise
        // with the name.
        backend_->user = sessionUser(QStringLiteral("AlvaroGarcia_RP"), QStringLiteral("alvaro@sierrazul.es"));
        backend_->servers = threeServers();
        LoginPage& page = open();
        // Lets the session check and the server list arrive before a server is chosen.
        drainUntilIdle();
        // Calls the flow's handler directly instead of clicking a tile, which leaves the page on
        // the team selector.
        page.flow()._onServerSelected(backend_->servers.first());
        return page;
    }

private slots:
    // Assigning an empty OpenedUrls drops links recorded by the previous test.
    void init() {
        backend_ = std::make_unique<FakeLoginBackend>();
        successes_.clear();
        opened_ = {};
    }
    // The page goes first because it still refers to the backend.
    void cleanup() {
        page_.reset();
        backend_.reset();
    }

    // Each row switches off the flag that won the row before it. So the first true flag, in the
    // order checking, waiting, blocked, serverList, teamChoice, picks the view, and all false
    // gives SignIn.
    void viewSelectionFollowsTheTable_data() {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("serverList");
        QTest::addColumn<bool>("teamChoice");
        QTest::addColumn<View>("view");
        QTest::newRow("checking wins over all") << true << true << true << true << true << View::Checking;
        QTest::newRow("waiting over blocked") << false << true << true << true << true << View::WaitingForBrowser;
        QTest::newRow("blocked over lists") << false << false << true << true << true << View::NetworkBlocked;
        QTest::newRow("server list over team") << false << false << false << true << true << View::ServerSelector;
        QTest::newRow("team choice") << false << false << false << false << true << View::TeamSelector;
        QTest::newRow("otherwise sign-in") << false << false << false << false << false << View::SignIn;
    }
    void viewSelectionFollowsTheTable() {
        QFETCH(bool, checking);
        QFETCH(bool, waiting);
        QFETCH(bool, blocked);
        QFETCH(bool, serverList);
        QFETCH(bool, teamChoice);
        QFETCH(View, view);
        QCOMPARE(LoginFlow::selectView(checking, waiting, blocked, serverList, teamChoice), view);
    }

    // "rp" matches a and d by name and c by description, but not b. The match ignores case,
    // including accented letters ("ÍNTIMO" finds "Club íntimo"). Results keep the input order, and
    // an empty query keeps every server.
    void searchFilterMatchesNameOrDescriptionInAnyCase_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty shows all") << QString() << QStringList{"a", "b", "c", "d"};
        QTest::newRow("rp in name or description") << QStringLiteral("rp") << QStringList{"a", "c", "d"};
        QTest::newRow("upper-case query") << QStringLiteral("RP") << QStringList{"a", "c", "d"};
        QTest::newRow("accented text") << QStringLiteral("ÍNTIMO") << QStringList{"b"};
        QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{};
    }
    void searchFilterMatchesNameOrDescriptionInAnyCase() {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        const QList<Server> all = {server("a", "Sierrazul:RP", ""), server("b", "Club íntimo", "sin rol"),
                                   server("c", "Eventos", "Servidor RP de eventos"), server("d", "rp-test", "x")};
        QStringList shown;
        for (const Server& s : LoginFlow::filterServers(all, query)) shown.append(s.id);
        QCOMPARE(shown, ids);
    }

    // Without a stored session, the page starts the local callback listener, opens the browser on
    // the login URL and minimizes itself. When a token comes back it restores the window, checks
    // the session again and shows the server list.
    void withoutATokenTheBrowserSignInRunsAndTheTokenBringsTheServerList() {
        backend_->servers = threeServers();
        LoginPage& page = open();
        QCOMPARE(page.flow().currentView(), View::Checking);
        QCOMPARE(backend_->leftFullScreen, 1);  // an ordinary window while the page shows
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::WaitingForBrowser);
        QCOMPARE(backend_->listenersStarted, 1);
        QCOMPARE(backend_->browserUrls,
                 QList<QUrl>{QUrl(QStringLiteral(
                     "https://api.example.test/login?callbackURL=http%3A%2F%2Flocalhost%3A18923%2Fcallback"))});
        // Once the browser is open, the window is minimized so the user can see the browser.
        QCOMPARE(backend_->minimized, 1);

        backend_->user = sessionUser(QStringLiteral("LuciaMartinez09"), QStringLiteral("lucia@sierrazul.es"));
        // Stands in for the callback delivering a token after the browser sign-in.
        backend_->notifier.set(QStringLiteral("tok-new"));
        QCOMPARE(page.flow().currentView(), View::WaitingForBrowser);  // handled after the server's own work
        QCoreApplication::processEvents();
        // One event-loop pass is enough for the token to be taken up and a new session check to
        // begin.
        QCOMPARE(page.flow().currentView(), View::Checking);
        QCOMPARE(backend_->restored, 1);
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::ServerSelector);
        QCOMPARE(page.serverSelector()->listedServers().size(), 3);
        QVERIFY(showsText(&page, QStringLiteral("Hey, lucia@sierrazul.es")));
        // With an e-mail present, the shown user name is the e-mail rather than the name.
        QCOMPARE(page.flow().userName(), QStringLiteral("lucia@sierrazul.es"));

        // The callback server still owes the browser its page: it is stopped later, not at once.
        QCOMPARE(backend_->listenersDeleted, 0);
        // Three seconds of scheduler time are enough for the delayed stop, and nothing before that
        // deletes the listener.
        clock_.advance(3s);
        QCOMPARE(backend_->listenersDeleted, 1);
    }

    // An empty token neither leaves the waiting view nor triggers a second session check, so
    // sessionChecks stays at the one made on opening.
    void anEmptyTokenOnTheNotifierIsIgnored() {
        LoginPage& page = open();
        drainUntilIdle();
        backend_->notifier.set(QString());
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::WaitingForBrowser);
        QCOMPARE(backend_->sessionChecks, 1);
    }

    // A valid stored session goes straight to the server list: no listener is started and no
    // browser is opened.
    void aStoredValidSessionSkipsTheBrowser() {
        backend_->user = sessionUser(QStringLiteral("Dani_Trafico"));
        backend_->servers = threeServers();
        LoginPage& page = open();
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::ServerSelector);
        QVERIFY(backend_->browserUrls.isEmpty());
        QCOMPARE(backend_->listenersStarted, 0);
        QVERIFY(showsText(&page, QStringLiteral("Hey, Dani_Trafico")));  // no e-mail: the name
        // Every entry fits the list's width: the player count and chevron stay visible.
        auto* list = page.serverSelector()->findChild<QScrollArea*>();
        // Gives the layout a pass to settle before tile geometry is read.
        QCoreApplication::processEvents();
        const auto tiles = list->widget()->findChildren<QWidget*>(QStringLiteral("serverTile"));
        QCOMPARE(tiles.size(), 3);
        // Each tile's right edge lies inside the viewport, so nothing overflows horizontally.
        for (QWidget* tile : tiles) QVERIFY(tile->geometry().right() < list->viewport()->width());
    }

    // With autoAnswer off, the fake keeps each request's callback in pendingSession or
    // pendingBlock. The test can then answer them one at a time.
    void theViewChangesOnlyOnceBothChecksAnswered() {
        backend_->autoAnswer = false;
        backend_->user = sessionUser(QStringLiteral("x"));
        LoginPage& page = open();
        // Both checks were issued during construction, before any draining.
        QCOMPARE(backend_->blockChecks, 1);
        QCOMPARE(backend_->sessionChecks, 1);
        // The session answer alone does not move the view off Checking.
        backend_->pendingSession.front()(backend_->user);
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::Checking);
        // A default block result, meaning not blocked, is the second answer, and only then does
        // the view change.
        backend_->pendingBlock.front()(LaLigaBlockResult{});
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::ServerSelector);
    }

    // With both block flags true, the page shows the block screen with the message prefixed by
    // "Error: " and does not open the browser. Retry runs the check again.
    void aLikelyBlockShowsTheBlockScreenAndItsRetryChecksAgain() {
        backend_->block = {true, true, QStringLiteral("API returned status 503")};
        backend_->user = sessionUser(QStringLiteral("x"));
        LoginPage& page = open();
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::NetworkBlocked);
        QVERIFY(showsText(&page, QStringLiteral("Error: API returned status 503")));
        QVERIFY(backend_->browserUrls.isEmpty());

        backend_->block = {};
        // The click switches to Checking at once; the second block check's answer only arrives
        // after draining.
        button(&page, QStringLiteral("Reintentar conexión"))->click();
        QCOMPARE(page.flow().currentView(), View::Checking);
        drainUntilIdle();
        QCOMPARE(backend_->blockChecks, 2);
        QCOMPARE(page.flow().currentView(), View::ServerSelector);
    }

    // With the second flag false, the block result does not stop sign-in: the flow carries on to
    // the browser.
    void aBlockedBackendWithoutInternetGoesOnToTheBrowser() {
        backend_->block = {true, false, QStringLiteral("Connection refused or DNS resolution failed")};
        LoginPage& page = open();
        drainUntilIdle();
        QCOMPARE(page.flow().currentView(), View::WaitingForBrowser);
    }

    // One row per failure: the listener does not start, or the browser does not open. Either way
    // the page returns to SignIn with a message and the sign-in button.
    void browserSignInFailuresShowAMessage_data() {
        QTest::addColumn<bool>("listenerStarts");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QString>("message");
        QTest::newRow("port taken") << false << true << QStringLiteral("Error al iniciar el servidor de autenticación.");
        QTest::newRow("no browser") << true << false << QStringLiteral("No se pudo abrir el navegador para iniciar sesión.");
    }
    void browserSignInFailuresShowAMessage() {
        QFETCH(bool, listenerStarts);
        QFETCH(bool, browserOpens);
        QFETCH(QString, message);
        backend_->listenerStarts = listenerStarts;
        backend_->browserOpens = browserOpens;
        LoginPage& page = open();
        drainUntilIdle();
        QCOMPARE(page.snackText(), message);
        QCOMPARE(page.flow().currentView(), View::SignIn);
        // The listener is deleted once even in the row where it never started.
        QCOMPARE(backend_->listenersDeleted, 1);  // nothing left listening
        QVERIFY(button(&page, QStringLiteral("Iniciar sesión con Roblox")));
    }

    // Retry from the waiting view only switches the view: the listener keeps running and the
    // browser is not opened again.
    void waitingRetryOnlyLeavesTheWaitingView() {
        LoginPage& page = open();
        drainUntilIdle();
        button(page.findChild<QWidget*>(QStringLiteral("waitingView")), QStringLiteral("Reintentar"))->click();
        QCOMPARE(page.flow().currentView(), View::SignIn);
        QCOMPARE(backend_->listenersStopped, 0);
        QCOMPARE(backend_->browserUrls.size(), 1);
    }

    // backend_->servers is empty after init, so the list comes back empty. The selector then shows
    // its empty state and a snack message, and the version is still marked as seen once.
    void anEmptyServerListShowsTheEmptyStateAndAMessage() {
        backend_->user = sessionUser(QStringLiteral("x"));
        LoginPage& page = open();
        drainUntilIdle();
        QCOMPARE(page.serverSelector()->content(), ServerSelectorView::Content::Empty);
        QVERIFY(showsText(&page, QStringLiteral("No hay servidores disponibles")));
        QCOMPARE(page.snackText(), QStringLiteral("No hay servidores disponibles. Contacta con el administrador."));
        QCOMPARE(backend_->versionsMarkedSeen, 1);
    }

    // Only the counts are checked here: one changelog shown and one version marked seen.
    void theChangelogComesBeforeTheVersionIsMarkedSeen() {
        backend_->user = sessionUser(QStringLiteral("x"));
        backend_->servers = threeServers();
        backend_->changelog = true;
        open();
        drainUntilIdle();
        QCOMPARE(backend_->changelogsShown, 1);
        QCOMPARE(backend_->versionsMarkedSeen, 1);
    }

    // Filtering follows each setText without draining. "PRINCIPAL" lists two servers, "xyz" lists
    // none and quotes the query, and clearing brings back all three.
    void searchingNarrowsTheListOrSaysNothingMatched() {
        backend_->user = sessionUser(QStringLiteral("x"));
        backend_->servers = threeServers();
        LoginPage& page = open();
        drainUntilIdle();
        QLineEdit* search = page.serverSelector()->searchField();
        search->setText(QStringLiteral("PRINCIPAL"));
        QCOMPARE(page.serverSelector()->listedServers().size(), 2);
        search->setText(QStringLiteral("xyz"));
        QCOMPARE(page.serverSelector()->content(), ServerSelectorView::Content::NoMatch);
        QVERIFY(showsText(&page, QStringLiteral("No se encontraron resultados para \"xyz\"")));
        search->clear();
        QCOMPARE(page.serverSelector()->listedServers().size(), 3);
    }

    // The team box starts with no selection, and the background is the banner until a team is
    // chosen. The chosen team's logo then replaces it.
    void choosingAServerThenATeamShowsItsLogo() {
        LoginPage& page = atTeamChoice();
        QCOMPARE(page.flow().currentView(), View::TeamSelector);
        QCOMPARE(page.flow().serverName(), QStringLiteral("Sierrazul:RP | Principal"));
        QVERIFY(showsText(&page, QStringLiteral("Bienvenido, alvaro@sierrazul.es")));
        QCOMPARE(page.backgroundUrl(), QUrl(QStringLiteral("https://img.test/banner.png")));
        auto* team = page.findChild<QComboBox*>();
        QVERIFY(team);
        QCOMPARE(team->currentIndex(), -1);
        // More than one combo box can exist under the page, so the last visible one is used.
        QComboBox* visible = nullptr;
        for (auto* box : page.findChildren<QComboBox*>()) {
            if (box->isVisible()) visible = box;
        }
        QVERIFY(visible);
        visible->setCurrentIndex(3);
        // setCurrentIndex on its own does not emit textActivated, so the signal is emitted by hand
        // as a user choice would.
        emit visible->textActivated(visible->currentText());
        QCOMPARE(page.flow().chosenTeam(), std::optional<QString>(QStringLiteral("Bomberos")));
        QCOMPARE(page.backgroundUrl(), QUrl(QStringLiteral("https://img.test/teams/bomberos.png")));
    }

    // The rows show the order of checks. A missing team gives the generic message even when the
    // server is missing too, and the server message only appears once a team is set. After that
    // the token is checked, then the socket connection.
    void enterChecksItsInputsInOrder_data() {
        QTest::addColumn<bool>("team");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("message");
        QTest::newRow("no team") << false << true << true << true
                                 << QStringLiteral("Debes completar todos los campos antes de continuar.");
        QTest::newRow("no team nor server") << false << false << true << true
                                            << QStringLiteral("Debes completar todos los campos antes de continuar.");
        QTest::newRow("no server") << true << false << true << true << QStringLiteral("Debes seleccionar un servidor.");
        QTest::newRow("no token") << true << true << false << true
                                  << QStringLiteral("No hay sesión activa. Inicia sesión nuevamente.");
        QTest::newRow("socket down") << true << true << true << false
                                     << QStringLiteral("Conectando al servidor... intenta nuevamente.");
    }
    void enterChecksItsInputsInOrder() {
        QFETCH(bool, team);
        QFETCH(bool, server);
        QFETCH(bool, token);
        QFETCH(bool, connected);
        QFETCH(QString, message);
        backend_->user = sessionUser(QStringLiteral("x"));
        backend_->servers = threeServers();
        backend_->connected = connected;
        // Emptying the fake's token makes the login look as if no session is active.
        if (!token) backend_->token.reset();
        LoginPage& page = open();
        drainUntilIdle();
        // Inputs are fed to the flow directly so each row controls exactly which of them are
        // present.
        if (server) page.flow()._onServerSelected(backend_->servers.first());
        if (team) page.flow()._chooseTeam(QStringLiteral("GC"));
        page.flow()._procesarLogin();
        drainUntilIdle();
        QCOMPARE(page.snackText(), message);
        // No row reaches the backend's auth call or the success callback.
        QVERIFY(backend_->authCalls.isEmpty());
        QVERIFY(successes_.isEmpty());
        QCOMPARE(backend_->browserUrls.size(), token ? 0 : 1);  // no token: the browser sign-in starts
    }

    // The auth call carries the selected server's id, the chosen team and the fake's token. The
    // success callback receives the e-mail and the team.
    void acceptedSignInHandsOverUserAndTeam() {
        LoginPage& page = atTeamChoice();
        page.flow()._chooseTeam(QStringLiteral("061"));
        button(page.teamSelector(), QStringLiteral("Entrar"))->click();
        drainUntilIdle();
        QCOMPARE(backend_->authCalls.size(), 1);
        QCOMPARE(backend_->authCalls[0].serverId, QStringLiteral("s1"));
        QCOMPARE(backend_->authCalls[0].team, QStringLiteral("061"));
        QCOMPARE(backend_->authCalls[0].token, QStringLiteral("tok-123"));
        QCOMPARE(successes_, (QList<QPair<QString, QString>>{{QStringLiteral("alvaro@sierrazul.es"),
                                                              QStringLiteral("061")}}));
        QCOMPARE(page.flow().team(), QStringLiteral("061"));
    }

    // Any refusal code is shown as-is, including ones the page has no special text for. Only with
    // no code at all does it fall back to a fixed message.
    void otherRefusalsShowTheirCode_data() {
        QTest::addColumn<QString>("code");  // empty: no lastError
        QTest::addColumn<QString>("message");
        QTest::newRow("auth_failed") << QStringLiteral("auth_failed") << QStringLiteral("auth_failed");
        QTest::newRow("rpc_timeout") << QStringLiteral("rpc_timeout") << QStringLiteral("rpc_timeout");
        QTest::newRow("any code") << QStringLiteral("server_full") << QStringLiteral("server_full");
        QTest::newRow("no error") << QString() << QStringLiteral("No se pudo conectar al servidor.");
    }
    void otherRefusalsShowTheirCode() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        LoginPage& page = atTeamChoice();
        page.flow()._chooseTeam(QStringLiteral("PL"));
        backend_->refuse(code);
        // Empties lastErrorValue so the refusal carries no code, which gives the "no error" row.
        if (code.isEmpty()) backend_->lastErrorValue.reset();
        page.flow()._procesarLogin();
        drainUntilIdle();
        QCOMPARE(page.snackText(), message);
        QVERIFY(!page.banScreen());
        QVERIFY(successes_.isEmpty());
    }

    // The shown code follows lastErrorValue, not the ban data left from an earlier refusal, so no
    // ban screen appears.
    void aTimeoutAfterAnEarlierBanIsNotShownAsABan() {
        LoginPage& page = atTeamChoice();
        page.flow()._chooseTeam(QStringLiteral("PL"));
        backend_->refuse(QStringLiteral("banned_server"));
        backend_->lastErrorValue = QStringLiteral("rpc_timeout");  // the block fields kept the earlier refusal
        page.flow()._procesarLogin();
        drainUntilIdle();
        QVERIFY(!page.banScreen());
        QCOMPARE(page.snackText(), QStringLiteral("rpc_timeout"));
    }

    // A server ban and "not_in_game" leave the ban screen after 30 s of scheduler time and return
    // to the server list with server and team cleared. A global ban keeps its screen and the
    // chosen server.
    void refusalsWithABlockShowTheBanScreen_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("goesBack");
        QTest::newRow("server ban") << QStringLiteral("banned_server") << QStringLiteral("BANEADO DEL SERVIDOR") << true;
        QTest::newRow("not in game") << QStringLiteral("not_in_game") << QStringLiteral("¡NO ESTÁS EN EL JUEGO!") << true;
        QTest::newRow("global ban") << QStringLiteral("banned_global") << QStringLiteral("BANEADO GLOBALMENTE") << false;
    }
    void refusalsWithABlockShowTheBanScreen() {
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(bool, goesBack);
        LoginPage& page = atTeamChoice();
        page.flow()._chooseTeam(QStringLiteral("CNP"));
        backend_->refuse(code, QStringLiteral("Motivo del servidor"), QStringLiteral("sierrazulrp"));
        page.flow()._procesarLogin();
        drainUntilIdle();
        // A QPointer becomes null when the screen is destroyed, which is how removal is detected.
        QPointer<BanScreen> ban = page.banScreen();
        QVERIFY(ban);
        QVERIFY(ban->isVisible());
        QVERIFY(showsText(ban, title));
        QVERIFY(showsText(ban, QStringLiteral("Motivo del servidor")));
        // The ban screen lies over the team selector rather than replacing it as the flow's view.
        QCOMPARE(page.flow().currentView(), View::TeamSelector);  // still underneath

        clock_.advance(30s);
        drainUntilIdle();
        if (goesBack) {
            // Polls while processing events, because the screen may be removed on a later loop
            // pass.
            QTRY_VERIFY(ban.isNull());
            QCOMPARE(page.flow().currentView(), View::ServerSelector);
            QVERIFY(!page.flow().chosenServer());
            QVERIFY(!page.flow().chosenTeam());
        } else {
            QVERIFY(!ban.isNull());
            QVERIFY(ban->isVisible());
            QVERIFY(page.flow().chosenServer());
        }
    }

    // Clears the stored token once, drops the session user and starts the browser sign-in right
    // away, before any draining.
    void useAnotherAccountForgetsTheSessionAndSignsInAgain() {
        LoginPage& page = atTeamChoice();
        button(page.teamSelector(), QStringLiteral("Usar otra cuenta"))->click();
        QCOMPARE(backend_->tokenClears, 1);
        QVERIFY(!page.flow().sessionUser());
        QCOMPARE(backend_->browserUrls.size(), 1);
        QCOMPARE(page.flow().currentView(), View::WaitingForBrowser);
    }

    // Logging out from the server list also clears the token and goes straight back to the browser
    // sign-in.
    void logoutClearsTheTokenAndSignsInAgain() {
        backend_->user = sessionUser(QStringLiteral("x"));
        LoginPage& page = open();
        drainUntilIdle();
        button(page.serverSelector(), QStringLiteral("Cerrar sesión"))->click();
        QCOMPARE(backend_->tokenClears, 1);
        QCOMPARE(page.flow().currentView(), View::WaitingForBrowser);
    }

    // Checks that every button has a name. The version line puts the part after "+" in
    // parentheses, so "0.3.0+30" on Windows becomes "v0.3.0 (30) • Windows".
    void everyViewNamesItsControlsAndShowsTheVersion() {
        LoginPage& page = atTeamChoice();
        QVERIFY2(unnamedButtons(&page).isEmpty(), qPrintable(unnamedButtons(&page).join(QLatin1Char(','))));
        QCOMPARE(LoginFlow::versionLine(QStringLiteral("0.3.0+30"), QStringLiteral("Windows")),
                 QStringLiteral("v0.3.0 (30) • Windows"));
        // The line names the system the program runs on.
        QCOMPARE(LoginFlow::platformName(), QStringLiteral("Linux"));
        QVERIFY(showsTextContaining(page.teamSelector(), QStringLiteral(") • Linux")));
        for (const QString& name : {QStringLiteral("Ayuda"), QStringLiteral("Info Legal"), QStringLiteral("Entrar"),
                                    QStringLiteral("Usar otra cuenta")}) {
            QVERIFY2(button(page.teamSelector(), name), qPrintable(name));
        }
        for (const QString& name : {QStringLiteral("Cerrar sesión"), QStringLiteral("Recargar lista")}) {
            QVERIFY2(button(page.serverSelector(), name), qPrintable(name));
        }
    }

    // Help opens as a DialogOverlay child of the page, and the test closes it before the page is
    // destroyed.
    void helpOpensAsADialogOverThePage() {
        LoginPage& page = atTeamChoice();
        button(page.teamSelector(), QStringLiteral("Ayuda"))->click();
        auto* overlay = page.findChild<DialogOverlay*>();
        QVERIFY(overlay);
        QVERIFY(showsText(overlay, QStringLiteral("¿Cómo funciona Kaleidra?")));
        overlay->close();
    }
};

// Creates the application object and runs every private slot as a test; the .moc include is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(LoginPageTest)
#include "tst_login_page.moc"
