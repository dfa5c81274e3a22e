// Sign-in and scenes over real WebSocket clients: auth outcomes, scenes of one's
// own, joining open and locked scenes, history, leaving and removing members.
#include "InProcessServer.h"

#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;
using namespace std::chrono_literals;

namespace {
// Reads one top-level string member of a frame by name. authOutcomes compares its result with an
// empty string where no discord code is expected, so an absent member reads as empty there.
QString str(const Json& j, const char* name) { return json::readString(j, {name}); }
}  // namespace

// Each slot builds its own InProcessServer, so scenes, locks, bans and history start fresh in
// every test. Clients are signed in by account name and team, with an optional game server id as a
// third argument; clients without that argument are on "norte".
class DevServerScenesTest : public QObject {
    Q_OBJECT

private slots:
    // One row per sign-in outcome. Token, game server id and team go to auth; the last three
    // columns are what the reply must carry.
    void authOutcomes_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("serverId");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("error");        // empty: accepted
        QTest::addColumn<QString>("message");      // expected "message" of a refusal, if any
        QTest::addColumn<QString>("discordCode");  // expected code, empty: none sent

        QTest::newRow("accepted") << "tok-ana" << "norte" << "CNP" << "" << "" << "";
        // "bomberos" in lower case is accepted, so team labels are matched regardless of case.
        QTest::newRow("team label in any case") << "tok-ana" << "norte" << "bomberos" << "" << "" << "";
        // A global ban carries both a message and a discord code. The server ban in the next row
        // expects a message but no code.
        QTest::newRow("banned everywhere") << "tok-gabriel" << "sur" << "GC" << "banned_global" << "Trampas" << "apelaciones";
        QTest::newRow("banned from this server") << "tok-hugo" << "norte" << "PL" << "banned_server" << "Mal rol" << "";
        // The token banned on "norte" signs in on "sur", so a server ban only covers the game
        // server id it names.
        QTest::newRow("server ban does not reach another server") << "tok-hugo" << "sur" << "PL" << "" << "" << "";
        // Both not_in_game rows use the same token and differ only in server, and the expected
        // discord code changes with it. The code therefore depends on the game server asked for.
        QTest::newRow("not in game, server's discord") << "tok-ines" << "norte" << "DT" << "not_in_game" << "" << "norte-rp";
        QTest::newRow("not in game, community discord") << "tok-ines" << "sur" << "DT" << "not_in_game" << "" << "comunidad";
        QTest::newRow("unknown token") << "tok-nadie" << "norte" << "CNP" << "invalid_token" << "" << "";
        // An empty token fails payload validation (invalid_payload), while a well-formed but
        // unknown token fails lookup (invalid_token).
        QTest::newRow("empty token") << "" << "norte" << "CNP" << "invalid_payload" << "" << "";
        QTest::newRow("unknown server") << "tok-ana" << "oeste" << "CNP" << "unknown_server" << "" << "";
        QTest::newRow("unknown team") << "tok-ana" << "norte" << "Piratas" << "invalid_team" << "" << "";
    }

    void authOutcomes() {
        QFETCH(QString, token);
        QFETCH(QString, serverId);
        QFETCH(QString, team);
        QFETCH(QString, error);
        QFETCH(QString, message);
        QFETCH(QString, discordCode);

        InProcessServer s;
        auto client = s.connectClient();
        QVERIFY(client);
        // auth yields an optional reply, so QVERIFY only checks that a reply arrived. Acceptance
        // is read from its "ok" member below.
        const auto result = client->auth(token, serverId, team);
        QVERIFY(result);
        if (error.isEmpty()) {
            QCOMPARE(json::member(*result, {"ok"})->get<bool>(), true);
            const Json& user = json::readObject(*result, {"user"});
            // User ids are the token's tail after "tok-" with "u-" in front: "tok-ana".mid(4)
            // gives "ana", and prepend makes "u-ana".
            QCOMPARE(str(user, "id"), token.mid(4).prepend("u-"));
            // An accepted user is placed in a scene at once, so sceneId is never empty on success.
            QVERIFY(!str(user, "sceneId").isEmpty());
            QVERIFY(json::member(*result, {"turnServers"})->is_array());
            return;
        }
        QCOMPARE(json::member(*result, {"ok"})->get<bool>(), false);
        QCOMPARE(str(*result, "error"), error);
        // Checked before the exact text, so rows with an empty expected message still require some
        // explanation.
        QVERIFY(!str(*result, "message").isEmpty());  // every refusal explains itself
        if (!message.isEmpty()) QCOMPARE(str(*result, "message"), message);
        // With an empty expected value this also checks that refusals without a code carry none.
        QCOMPARE(str(*result, "discordCode"), discordCode);
        QVERIFY(!json::member(*result, {"user"}));
        // A refused socket is not signed in.
        const auto join = client->call("scene:join", Json{{"ownerUsername", "ana"}});
        QVERIFY(join);
        // The refused socket stays open but is treated as unauthenticated, so later events get a
        // not_authenticated reply rather than being acted on.
        QCOMPARE(str(*join, "error"), QStringLiteral("not_authenticated"));
    }

    void everyoneArrivesInASceneOfTheirOwnAndSeesTheOthers() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        ana->send("server:get_state");
        // take waits for a server:state frame that passes the predicate. Frames listing only one
        // user, from before bea signed in, are passed over, so the checks below see both users.
        const auto state = ana->take("server:state", [](const Json& f) { return json::readArray(f, {"users"}).size() == 2; });
        QVERIFY(state);
        const Json& scenes = json::readArray(*state, {"scenes"});
        // Two users and two scenes: right after sign-in nobody shares a scene.
        QCOMPARE(scenes.size(), size_t(2));
        for (const Json& scene : scenes) {
            QCOMPARE(json::readInt(scene, {"memberCount"}), 1);
            QCOMPARE(json::readStringList(scene, {"members"}), QStringList{str(scene, "ownerId")});
            // The default true makes a missing "locked" member fail the comparison, so the flag
            // must be present and false.
            QCOMPARE(json::readBool(scene, {"locked"}, true), false);
        }
        ana->send("user:list");
        const auto users = ana->take("user:list");
        QVERIFY(users);
        // Index 1 is expected to hold bea's team, which relies on the list giving users in sign-in
        // order.
        QCOMPARE(str(json::readArray(*users, {"users"})[1], "team"), QStringLiteral("GC"));

        // Someone on another game server is not listed.
        auto carlos = s.signIn("carlos", "PL", "sur");
        QVERIFY(carlos);
        ana->send("user:list");
        // Still two after carlos signs in on "sur": user:list only covers the asker's game server.
        QCOMPARE(json::readArray(*ana->take("user:list"), {"users"}).size(), size_t(2));
    }

    void lockedSceneJoin_data() {
        // Each ending value is also the reason the guest must receive in the two refusing cases.
        QTest::addColumn<QString>("ending");  // accepted, rejected, timeout
        QTest::newRow("owner accepts") << "accepted";
        QTest::newRow("owner rejects") << "rejected";
        QTest::newRow("owner stays silent") << "timeout";
    }

    void lockedSceneJoin() {
        QFETCH(QString, ending);
        InProcessServer s;
        auto owner = s.signIn("ana", "CNP");
        auto guest = s.signIn("bea", "GC");
        QVERIFY(owner && guest);

        // call waits for the reply to its own event. The lock_changed broadcast is a separate
        // frame, taken on the next line.
        const auto lock = owner->call("scene:set_lock", Json{{"lock", true}});
        QVERIFY(lock && json::readBool(*lock, {"ok"}));
        const auto changed = owner->take("scene:lock_changed");
        QVERIFY(changed && json::readBool(*changed, {"locked"}));
        // Kept so the accepted case can check that the guest lands in this exact scene.
        const QString ownerScene = str(*changed, "sceneId");

        // Usernames are matched without regard to case.
        const auto asked = guest->call("scene:join", Json{{"ownerUsername", "ANA"}});
        QVERIFY(asked);
        // A locked scene does not admit directly: ok together with pendingRequest means the join
        // waits on the owner's vote.
        QVERIFY(json::readBool(*asked, {"ok"}) && json::readBool(*asked, {"pendingRequest"}));
        const auto request = owner->take("scene:vote_request");
        QVERIFY(request);
        QCOMPARE(str(json::readObject(*request, {"fromUser"}), "username"), QStringLiteral("bea"));
        const QString requestId = str(*request, "requestId");
        // The id the owner is asked to vote on must match the id the guest was handed.
        QCOMPARE(requestId, str(*asked, "joinRequestId"));

        // Advancing the test clock by 6999ms brings no answer. The final 1ms reaches 7000ms, and
        // the server then answers the guest itself with reason "timeout".
        if (ending == QLatin1String("timeout")) {
            s.clock().advance(6999ms);
            // Synced before the inbox is inspected, so an empty inbox is meant to show that
            // nothing was sent, not that it was still in flight.
            QVERIFY(guest->sync());
            QVERIFY(guest->inbox("scene:join_response").isEmpty());
            s.clock().advance(1ms);
        } else {
            owner->send("scene:vote_response", Json{{"requestId", json::toStd(requestId)}, {"accepted", ending == "accepted"}});
        }
        const auto response = guest->take("scene:join_response");
        QVERIFY(response);
        if (ending == QLatin1String("accepted")) {
            QCOMPARE(json::member(*response, {"accepted"})->get<bool>(), true);
            QCOMPARE(str(*response, "sceneId"), ownerScene);
            // An accepted guest gets the scene history as well as the response.
            QVERIFY(guest->take("scene:history"));
            const auto joined = owner->take("scene:member_joined");
            QVERIFY(joined);
            QCOMPARE(str(*joined, "username"), QStringLiteral("bea"));
        } else {
            QCOMPARE(json::member(*response, {"accepted"})->get<bool>(), false);
            QCOMPARE(str(*response, "reason"), ending);
            QVERIFY(owner->sync());
            // A refused or timed-out guest never becomes a member, so the owner sees no
            // member_joined.
            QVERIFY(owner->inbox("scene:member_joined").isEmpty());
        }

        // The request is settled: a late answer changes nothing.
        const auto late = owner->call("scene:vote_response", Json{{"requestId", json::toStd(requestId)}, {"accepted", true}});
        QVERIFY(late);
        QCOMPARE(str(*late, "error"), QStringLiteral("unknown_request"));
        QVERIFY(guest->sync());
        QVERIFY(guest->inbox("scene:join_response").isEmpty());
    }

    void onlyTheOwnerDecidesAboutLockAndRequests() {
        InProcessServer s;
        auto owner = s.signIn("ana", "CNP");
        auto member = s.signIn("bea", "GC");
        auto guest = s.signIn("carlos", "PL");
        QVERIFY(owner && member && guest);
        // The scene is not locked yet, so bea joins directly without a vote.
        QVERIFY(json::readBool(*member->call("scene:join", Json{{"ownerUsername", "ana"}}), {"ok"}));
        // Being a member is not enough; only the scene owner may change the lock.
        QCOMPARE(str(*member->call("scene:set_lock", Json{{"lock", true}}), "error"), QStringLiteral("not_owner"));
        // "lock" must be a JSON boolean; the string "yes" is refused as invalid_payload.
        QCOMPARE(str(*owner->call("scene:set_lock", Json{{"lock", "yes"}}), "error"), QStringLiteral("invalid_payload"));
        QVERIFY(json::readBool(*owner->call("scene:set_lock", Json{{"lock", true}}), {"ok"}));
        QVERIFY(member->take("scene:lock_changed"));  // members see the padlock change
        QVERIFY(guest->sync());
        QVERIFY(guest->inbox("scene:lock_changed").isEmpty());  // others only through the state

        const auto asked = guest->call("scene:join", Json{{"ownerUsername", "ana"}});
        const QString requestId = str(*asked, "joinRequestId");
        QVERIFY(!requestId.isEmpty());
        // A member's vote is refused as not_owner, even with a genuine request id.
        const auto forged = member->call("scene:vote_response", Json{{"requestId", json::toStd(requestId)}, {"accepted", true}});
        QCOMPARE(str(*forged, "error"), QStringLiteral("not_owner"));
        QVERIFY(guest->sync());
        QVERIFY(guest->inbox("scene:join_response").isEmpty());
        // The forged vote leaves the request open: the guest has no response and the owner still
        // holds the vote request.
        QVERIFY(owner->take("scene:vote_request"));
    }

    void joiningAnOpenSceneBringsItsRecentHistory() {
        // Four lines are sent into a scene that keeps three, so the oldest is dropped.
        InProcessServer s;  // the fixture keeps 3 lines per scene
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        for (int i = 1; i <= 4; ++i) ana->send("message:send", Json{{"scope", "scene"}, {"text", "línea " + std::to_string(i)}, {"meta", Json::object()}});
        // Each scene line is echoed back to its author, so ana must take four message:received
        // frames.
        for (int i = 1; i <= 4; ++i) QVERIFY(ana->take("message:received"));

        const auto joined = bea->call("scene:join", Json{{"ownerUsername", "ana"}});
        QVERIFY(joined && json::readBool(*joined, {"ok"}));
        const auto history = bea->take("scene:history");
        QVERIFY(history);
        QCOMPARE(str(*history, "sceneId"), str(*joined, "sceneId"));
        const Json& lines = json::readArray(*history, {"history"});
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(str(lines[0], "text"), QStringLiteral("línea 2"));
        QCOMPARE(str(lines[2], "text"), QStringLiteral("línea 4"));
        QCOMPARE(str(lines[2], "fromUsername"), QStringLiteral("ana"));
        QCOMPARE(str(lines[2], "fromTeam"), QStringLiteral("CNP"));
        QVERIFY(json::readInt(lines[2], {"ts"}) > 0);
        const auto joinedEvent = ana->take("scene:member_joined");
        QVERIFY(joinedEvent);
        QCOMPARE(str(*joinedEvent, "userId"), QStringLiteral("u-bea"));

        // Both members get every line, the author included.
        bea->send("message:send", Json{{"scope", "scene"}, {"text", "hola"}, {"meta", Json::object()}});
        // Iterates over raw pointers because the unique_ptrs themselves cannot be put in an
        // initializer list.
        for (WsTestClient* c : {ana.get(), bea.get()}) {
            const auto line = c->take("message:received");
            QVERIFY(line);
            QCOMPARE(str(*line, "fromUsername"), QStringLiteral("bea"));
            QCOMPARE(str(*line, "sceneId"), str(*joined, "sceneId"));
        }

        // Leaving gives a new scene of one's own; the other member hears of it.
        const auto left = bea->call("scene:leave");
        QVERIFY(left && json::readBool(*left, {"ok"}));
        QVERIFY(!str(*left, "sceneId").isEmpty());
        // Leaving never returns the member to the scene they left; a fresh scene id is issued.
        QVERIFY(str(*left, "sceneId") != str(*joined, "sceneId"));
        const auto leftEvent = ana->take("scene:member_left");
        QVERIFY(leftEvent);
        QCOMPARE(str(*leftEvent, "username"), QStringLiteral("bea"));
    }

    void ownerLeavingHandsTheSceneOnAndEndsPendingRequests() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        auto carlos = s.signIn("carlos", "PL");
        QVERIFY(ana && bea && carlos);
        QVERIFY(json::readBool(*bea->call("scene:join", Json{{"ownerUsername", "ana"}}), {"ok"}));
        QVERIFY(json::readBool(*ana->call("scene:set_lock", Json{{"lock", true}}), {"ok"}));
        // ana's scene is now locked, so carlos's join only creates a pending request.
        QVERIFY(json::readBool(*carlos->call("scene:join", Json{{"ownerUsername", "ana"}}), {"pendingRequest"}));

        // Closing the owner's socket both hands the scene to the remaining member and ends
        // carlos's request.
        ana->close();
        const auto owner = bea->take("scene:owner_changed");
        QVERIFY(owner);
        // bea, the only member left, becomes the owner.
        QCOMPARE(str(*owner, "ownerId"), QStringLiteral("u-bea"));
        const auto response = carlos->take("scene:join_response");
        QVERIFY(response);
        // The default true makes an absent "accepted" fail, so the refusal must be explicit.
        QCOMPARE(json::readBool(*response, {"accepted"}, true), false);
        QCOMPARE(str(*response, "reason"), QStringLiteral("owner_left"));
        // The scene is now reached by its new owner's name.
        QVERIFY(json::readBool(*bea->call("scene:set_lock", Json{{"lock", false}}), {"ok"}));
        // A join by the new owner's name lands in the scene that owner_changed named.
        QCOMPARE(str(*carlos->call("scene:join", Json{{"ownerUsername", "bea"}}), "sceneId"), str(*owner, "sceneId"));
    }

    void ownerRemovesAMember() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        // The scene is open, so bea joins at once; the returned sceneId is ana's scene.
        const QString scene = str(*bea->call("scene:join", Json{{"ownerUsername", "ana"}}), "sceneId");

        // bea is a member but not the owner.
        QCOMPARE(str(*bea->call("scene:kick", Json{{"targetUserId", "u-ana"}}), "error"), QStringLiteral("not_owner"));
        // The owner cannot remove themselves.
        QCOMPARE(str(*ana->call("scene:kick", Json{{"targetUserId", "u-ana"}}), "error"), QStringLiteral("invalid_target"));
        // carlos never signed in here, so he is not a member and the kick is refused.
        QCOMPARE(str(*ana->call("scene:kick", Json{{"targetUserId", "u-carlos"}}), "error"), QStringLiteral("not_member"));

        QVERIFY(json::readBool(*ana->call("scene:kick", Json{{"targetUserId", "u-bea"}}), {"ok"}));
        const auto kicked = bea->take("scene:member_kicked");
        QVERIFY(kicked);
        QCOMPARE(str(*kicked, "kickedUserId"), QStringLiteral("u-bea"));
        const QString newScene = str(*kicked, "newSceneId");
        // The removed member is moved into a fresh scene of their own rather than left without
        // one.
        QVERIFY(!newScene.isEmpty() && newScene != scene);
        QVERIFY(ana->take("scene:member_left"));

        // The removed member's lines now go to their own scene only.
        bea->send("message:send", Json{{"scope", "scene"}, {"text", "sigo aquí"}, {"meta", Json::object()}});
        // bea's own echo carries the new scene id, and ana, in the old scene, gets nothing.
        QCOMPARE(str(*bea->take("message:received"), "sceneId"), newScene);
        QVERIFY(ana->sync());
        QVERIFY(ana->inbox("message:received").isEmpty());
    }

    void joinRefusals() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto carlos = s.signIn("carlos", "PL", "sur");
        QVERIFY(ana && carlos);
        // No user named "nadie" owns a scene.
        QCOMPARE(str(*ana->call("scene:join", Json{{"ownerUsername", "nadie"}}), "error"), QStringLiteral("scene_not_found"));
        // Scenes of another game server are out of reach.
        QCOMPARE(str(*ana->call("scene:join", Json{{"ownerUsername", "carlos"}}), "error"), QStringLiteral("scene_not_found"));
        // ownerUsername must be a string; a number is invalid_payload, not scene_not_found.
        QCOMPARE(str(*ana->call("scene:join", Json{{"ownerUsername", 42}}), "error"), QStringLiteral("invalid_payload"));
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application; the .moc include supplies the
// Q_OBJECT code for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(DevServerScenesTest)
#include "tst_devserver_scenes.moc"
