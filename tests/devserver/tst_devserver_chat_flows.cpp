// Players' chat states over real connections to an in-process devserver: a
// locked scene's join request answered by the owner or refused when the owner's
// popup times out, an entorno to "Todos" reaching a player of every team, and a
// user report accepted with 201. Each player has a clock of its own, so the
// popup's time-out runs without the server's own.
#include "EventLoopDrain.h"
#include "InProcessServer.h"
#include "core/chat/OverlayChatState.h"
#include "core/chat/SceneFlow.h"
#include "core/chat/ChatReports.h"
#include "core/chat/ChatToasts.h"
#include "core/chat/EntornoMessage.h"
#include "core/chat/MessageStore.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"
#include "core/net/NetworkController.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;
using namespace std::chrono_literals;

namespace {

// One signed-in player: a NetworkController and a started chat state.
struct Player {
    ManualScheduler clock;
    QNetworkAccessManager nam;
    // Requests go through this player's own access manager and are timed on this player's clock.
    HttpClient http{&nam, &clock};
    NetworkController net;
    std::unique_ptr<OverlayChatState> state;
    // Receiver for the authenticate callback. The callback writes to locals by reference, which is
    // only valid because QTRY_VERIFY waits for it before the constructor returns.
    QObject context;

    // A failing QTRY_VERIFY or QVERIFY here only returns from the constructor and leaves a
    // half-built Player. That is why the tests check QTest::currentTestFailed() right after
    // building players.
    Player(InProcessServer& server, const QString& name, const QString& team)
        : net(clock, server.url("").toString()) {
        net.connect();
        bool done = false;
        bool ok = false;
        net.authenticate("norte", team, "tok-" + name, &context, [&](bool result) {
            done = true;
            ok = result;
        });
        QTRY_VERIFY(done);
        QVERIFY(ok);
        const QString backend = server.url("").toString();
        state = std::make_unique<OverlayChatState>(
            OverlayChatState::Services{clock, net, nullptr, nullptr, nullptr, nullptr, nullptr, &http, backend, backend},
            OverlayChatState::Params{name, team, {}, {}});
        state->start();
        // The player's clock is drained until idle, so the work start() scheduled has run before
        // the test reads the scene.
        test::drainUntilIdle(&clock);
    }
    SceneFlow& scenes() { return state->scenes(); }
    // Empty string while the player is in no scene.
    QString scene() const { return state->currentSceneId().value_or(QString()); }
};

// Overrides replace "accounts" whole, so the fixture's accounts are copied and extended. Extra
// robloxIds start at 100, so fabio gets 100, julia 101 and karla 102.
Json withAccounts(const QStringList& extra) {
    Json accounts = InProcessServer::fixtureConfig()["accounts"];
    int n = 100;
    for (const QString& name : extra) {
        const std::string s = name.toStdString();
        accounts.push_back({{"id", "u-" + s}, {"username", s}, {"robloxId", n++}, {"token", "tok-" + s}, {"inGame", true}});
    }
    return Json{{"accounts", accounts}};
}

}  // namespace

class DevServerChatFlowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Logs go to the temporary directory and not to stderr, keeping test output clean.
        Logger::setLogFilePath(logDir_.filePath("logs.txt"));
        Logger::setPrintToStderr(false);
    }
    void joinRequestToALockedScene_data();
    void joinRequestToALockedScene();
    void entornoToTodosReachesEveryTeam();
    void reportIsAccepted();

private:
    QTemporaryDir logDir_;
};

void DevServerChatFlowsTest::joinRequestToALockedScene_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("owner accepts") << true;
    QTest::newRow("owner does not answer") << false;
}

void DevServerChatFlowsTest::joinRequestToALockedScene() {
    QFETCH(bool, answered);
    InProcessServer server;
    Player owner(server, "ana", "CNP");
    Player guest(server, "bea", "GC");
    QVERIFY(!QTest::currentTestFailed());
    const QString ownerScene = owner.scene();
    // Each player starts in a scene of its own, which gives the guest something to join.
    QVERIFY(!ownerScene.isEmpty() && guest.scene() != ownerScene);

    owner.state->toggleSceneLock();
    QTRY_VERIFY(owner.state->sceneLocked());
    // The scene is requested by its owner's name, "ana".
    guest.scenes().joinScene("ana");
    QTRY_VERIFY(owner.scenes().joinRequest().shown);
    QCOMPARE(owner.scenes().joinRequest().requester, "bea");
    // The guest's answer and the owner's request travel on two sockets: either may come first.
    QTRY_COMPARE(guest.scenes().outcome().text, "Solicitud enviada...");

    if (answered) {
        owner.scenes().respondJoin(true);
        QTRY_COMPARE(guest.scene(), ownerScene);
        QTRY_COMPARE(guest.scenes().outcome().text, "Solicitud aceptada");
        // "bea entró a la escena."
        QTRY_VERIFY(!owner.state->currentMessages().isEmpty() &&
                    owner.state->currentMessages().last().body.startsWith("bea"));
    } else {
        // Only the owner's clock moves. At 1 ms short of kAutoReject the popup is still shown, and
        // the extra 1 ms reaches the deadline and hides it.
        owner.clock.advance(SceneFlow::kAutoReject - 1ms);
        QVERIFY(owner.scenes().joinRequest().shown);
        owner.clock.advance(1ms);
        QVERIFY(!owner.scenes().joinRequest().shown);
        QTRY_COMPARE(guest.scenes().outcome().text, "Solicitud rechazada");
        QCOMPARE(guest.state->currentMessages().last().body, "Solicitud rechazada");
        QVERIFY(guest.scene() != ownerScene);
    }
    // The request is settled: answering again sends nothing.
    const QString outcome = owner.scenes().outcome().text;
    // The opposite answer is sent on purpose. The owner's outcome must stay the same, and the
    // guest's membership must still match the first result.
    owner.scenes().respondJoin(!answered);
    test::drainUntilIdle(&owner.clock);
    QCOMPARE(owner.scenes().outcome().text, outcome);
    QCOMPARE(guest.scene() == ownerScene, answered);
}

void DevServerChatFlowsTest::entornoToTodosReachesEveryTeam() {
    // karla sends as Civil, and each of the seven receivers is on a different team.
    InProcessServer server(withAccounts({"fabio", "julia", "karla"}));
    const QList<std::pair<QString, QString>> cast{{"ana", "CNP"},    {"bea", "GC"},   {"carlos", "PL"},
                                                  {"dario", "061"},  {"elisa", "Bomberos"},
                                                  {"fabio", "PC"},   {"julia", "DT"}};
    Player sender(server, "karla", "Civil");
    std::vector<std::unique_ptr<Player>> players;
    for (const auto& [name, team] : cast) players.push_back(std::make_unique<Player>(server, name, team));
    QVERIFY(!QTest::currentTestFailed());

    sender.state->submitEntorno({"Todos", "Incendio en la nave, postal 214 ", "214",
                                 EntornoMessage::audienceFor("Todos")->teams});
    for (auto& player : players) {
        auto shown = [&] {
            // The store has no entornos list until the first one arrives; an empty list then keeps
            // QTRY_COMPARE polling.
            const MessageLines* lines = player->state->store().find(MessageStore::kEntornosKey);
            return lines ? EntornoMessage::addressedTo(lines->toList(), player->state->team()) : QList<EntornoMessage>{};
        };
        QTRY_COMPARE(shown().size(), 1);
        QCOMPARE(shown().first().body, "Incendio en la nave, postal 214 ");
        QCOMPARE(shown().first().postalCode, "214");
    }
}

void DevServerChatFlowsTest::reportIsAccepted() {
    InProcessServer server;
    Player reporter(server, "ana", "CNP");
    Player reported(server, "bea", "GC");
    QVERIFY(!QTest::currentTestFailed());
    // bea joins ana's unlocked scene, so her next line reaches ana.
    reported.scenes().joinScene("ana");
    QTRY_COMPARE(reported.scene(), reporter.scene());
    reported.state->sendMessage("Línea que merece un reporte");
    QTRY_VERIFY(!reporter.state->currentMessages().isEmpty() &&
                reporter.state->currentMessages().last().body == "Línea que merece un reporte");
    const ChatMessage line = reporter.state->currentMessages().last();
    // canReport is checked before senderId is dereferenced below.
    QVERIFY(reporter.state->reports().canReport(line));

    reporter.state->reports().showReportDialog(*line.senderId, line.senderName);
    // The reason is sent with surrounding spaces, and the server is expected to store it as
    // "Insultos".
    reporter.state->reports().submitReport(*line.senderId, "  Insultos  ");
    QTRY_COMPARE(reporter.state->toasts().text(), "Reporte enviado correctamente");
    // The {} body is a null QByteArray, so admin() sends a GET.
    const Json stored = server.admin("/admin/reports", {}).json();
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(json::readString(stored[0], {"reportedUserId"}), "u-bea");
    QCOMPARE(json::readString(stored[0], {"reason"}), "Insultos");
    QCOMPARE(json::readString(stored[0], {"serverId"}), "norte");
    QVERIFY(json::readArray(stored[0], {"messageContext"}).size() >= 1);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(DevServerChatFlowsTest)
#include "tst_devserver_chat_flows.moc"
