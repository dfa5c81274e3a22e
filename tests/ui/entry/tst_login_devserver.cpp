// The whole sign-in against kaleidra-devserver: the browser's part is played by
// an HTTP client that follows the devserver's sign-in page back to the callback
// server, as a browser would.
#include "DevServerProcess.h"
#include "EntryTestSupport.h"
#include "LogCapture.h"

#include "core/account/LaLigaBlockService.h"
#include "core/account/ServerService.h"
#include "core/account/SessionService.h"
#include "core/common/Logger.h"
#include "core/common/QtScheduler.h"
#include "core/http/HttpClient.h"
#include "core/net/NetworkController.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "platform/fake/FakeDataProtector.h"
#include "ui/entry/LoginPage.h"
#include "ui/entry/ServiceLoginBackend.h"
#include "ui/entry/ServerSelectorView.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using kaleidra::testing::DevServerProcess;

// Runs against a real devserver process with real networking and a QtScheduler, so the waits use
// QTRY macros with timeouts instead of a manual clock.
class LoginDevServerTest : public QObject {
    Q_OBJECT

private slots:
    // Signs in end to end, then searches both the written log file and the captured log lines for
    // every 8-character slice of the seeded token.
    void aFullSignInLeavesNoTokenInTheLog() {
        DevServerProcess devserver;
        // Shows the devserver's output as the failure message when it does not start.
        QVERIFY2(devserver.start(), qPrintable(devserver.output()));
        const QString base = devserver.baseUrl().toString();
        const QString token = QStringLiteral("kdev-alvaro-5f1c9a2e7b");  // the seeded account's

        // The log file is read back after the sign-in, and LogCapture keeps the same lines in
        // memory for the second search.
        ScratchLogFile logFile;
        LogCapture log;

        QtScheduler scheduler;
        QNetworkAccessManager network;
        HttpClient http(&network, &scheduler);
        MemoryPreferencesStore preferences;
        FakeDataProtector protector;
        // The services share one HttpClient and the devserver base URL; the block service checks
        // the devserver's /health address.
        SessionService session(&preferences, &protector, &http, base);
        ServerService servers(&session, &http);
        LaLigaBlockService block(&http, base, QUrl(base + QStringLiteral("/health")));
        NetworkController controller(scheduler, base);
        // Connection starts here; the test waits for isConnected before submitting the login.
        controller.connect();

        // The browser: the devserver's sign-in page, choosing the first seeded account,
        // then the redirect back to the callback address.
        QNetworkAccessManager browserNetwork;
        QList<QUrl> opened;
        // Stands in for the system browser. It records the URL, reads its callbackURL query item,
        // and requests the devserver's account selection with that callback re-encoded. Following
        // redirects lets the final redirect reach the callback server, completing the token
        // handoff. Returning true reports the URL as opened.
        auto browser = [&](const QUrl& url) {
            opened.append(url);
            const QString callback = QUrlQuery(url).queryItemValue(QStringLiteral("callbackURL"), QUrl::FullyDecoded);
            QUrl select(base + QStringLiteral("/login/select"));
            select.setQuery(QStringLiteral("account=u-1001&callbackURL=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(callback)));
            QNetworkRequest request(select);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply* reply = browserNetwork.get(request);
            // The reply is deleted once finished; its body is never read, because only the
            // redirect to the callback matters.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            return true;
        };
        ServiceLoginBackend backend(session, servers, block, controller, scheduler, browser);

        QList<QPair<QString, QString>> signedIn;
        LoginPage::Deps deps;
        deps.backend = &backend;
        deps.scheduler = &scheduler;
        deps.addresses = testAddresses();
        deps.addresses.backendBaseUrl = base;
        deps.opener = [](const QUrl&) { return true; };
        LoginPage page(deps, [&](const QString& user, const QString& team) { signedIn.append({user, team}); });
        page.resize(1280, 800);
        page.show();

        // Showing the page starts the sign-in, which must reach the server selector, with the
        // browser called exactly once, and then list the servers for the signed-in account.
        QTRY_COMPARE_WITH_TIMEOUT(page.flow().currentView(), LoginPage::View::ServerSelector, 20000);
        QCOMPARE(opened.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(page.serverSelector()->content(), ServerSelectorView::Content::List, 10000);
        QVERIFY(showsText(&page, QStringLiteral("Hey, alvaro.garcia@sierrazul.es")));

        // Picks the first listed server and a team, then waits for the network connection before
        // submitting; the signed-in callback must then report the account's email and the chosen
        // team.
        page.flow()._onServerSelected(page.flow().shownServers().first());
        page.flow()._chooseTeam(QStringLiteral("CNP"));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), 10000);
        page.flow()._procesarLogin();
        QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 15000);
        QCOMPARE(signedIn.first(), qMakePair(QStringLiteral("alvaro.garcia@sierrazul.es"), QStringLiteral("CNP")));

        Logger::flush();  // the file is written on the logger's own thread
        QFile file(logFile.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(file.readAll());
        QVERIFY(logged.contains(QStringLiteral("[LoginPage] Token received via callback, re-checking session...")));
        // Neither the token nor any piece of it long enough to mean something.
        for (const QString& text : {logged, log.lines.join(QLatin1Char('\n'))}) {
            // The loop runs while i + 8 fits, so every window from the first character up to the
            // one ending on the token's last character is searched; the failure message names the
            // slice that was found.
            for (int i = 0; i + 8 <= token.size(); ++i) {
                QVERIFY2(!text.contains(token.mid(i, 8)), qPrintable(token.mid(i, 8)));
            }
        }
    }
};

QTEST_MAIN(LoginDevServerTest)
#include "tst_login_devserver.moc"
