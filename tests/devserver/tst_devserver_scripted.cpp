// Scripted players: off by default; when enabled they are online in scenes of
// their own, and their ticks reach a real player: a request to join the player's
// scene once, then scene, radio and entorno traffic for the player's team.
#include "InProcessServer.h"

#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;

namespace {
Json scripted(bool enabled) {
    return {{"scriptedPlayers",
             {{"enabled", enabled},
              {"intervalMs", 5000},
              {"server", "norte"},
              {"players", {{{"account", "bea"}, {"team", "061"}},
                           {{"account", "carlos"}, {"team", "Bomberos"}},
                           {{"account", "dario"}, {"team", "CNP"}}}}}}};
}
}  // namespace

class DevServerScriptedTest : public QObject {
    Q_OBJECT
private slots:
    void offByDefault() {
        InProcessServer s;
        QCOMPARE(s.server().scriptedPlayers().playerCount(), 0);
        QCOMPARE(s.server().hub().onlineCount("norte"), 0);
    }

    void theyPlayAlongWithTheRealPlayer() {
        InProcessServer s(scripted(true));
        QCOMPARE(s.server().scriptedPlayers().playerCount(), 3);
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        // The list shows their scenes; two of them share one.
        QVERIFY(ana->call("scene:set_lock", {{"lock", true}}));
        ana->send("server:get_state");
        const auto state = ana->take("server:state");
        QVERIFY(state);
        int shared = 0;
        for (const Json& scene : (*state)["scenes"]) shared += scene["members"].size() == 2 ? 1 : 0;
        QCOMPARE(shared, 1);

        // First tick: one of them asks to join the player's locked scene.
        s.server().scriptedPlayers().tick();
        QVERIFY(ana->take("scene:vote_request"));
        // Next ticks: radio on the player's channel, an entorno to the player's team.
        for (int i = 0; i < 3; ++i) s.server().scriptedPlayers().tick();
        QVERIFY(ana->sync());
        QVERIFY(!ana->inbox("radio:message").isEmpty());
        QVERIFY(!ana->inbox("entorno:new").isEmpty());
    }

    void aSceneLockedAfterAVisitGetsOneRequest() {
        InProcessServer s(scripted(true));
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        s.server().scriptedPlayers().tick();  // open scene: one of them comes in at once
        QVERIFY(ana->take("scene:member_joined"));
        QVERIFY(ana->call("scene:set_lock", {{"lock", true}}));
        for (int i = 0; i < 3; ++i) s.server().scriptedPlayers().tick();
        QVERIFY(ana->sync());
        QCOMPARE(ana->inbox("scene:vote_request").size(), 1);
    }
};

QTEST_GUILESS_MAIN(DevServerScriptedTest)
#include "tst_devserver_scripted.moc"
