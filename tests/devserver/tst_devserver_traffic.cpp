// Radio, entornos, rate limits, moderation through the admin API, fault injection
// and robustness, over real WebSocket clients against an in-process devserver.
#include "InProcessServer.h"

#include <QTcpSocket>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;
using namespace std::chrono_literals;

namespace {

// Reads one top-level string member of a frame by name.
QString str(const Json& j, const char* name) { return json::readString(j, {name}); }

// Five users on "norte", one per kind of team.
struct Crew {
    // Owns one client per name. std::map orders keys, so loops over byName go alphabetically.
    std::map<QString, std::unique_ptr<WsTestClient>> byName;
    // Cleared if any sign-in returns no client. Tests check it before indexing, because operator[]
    // dereferences without a null check.
    bool ok = true;
    explicit Crew(InProcessServer& s) {
        const QList<QPair<QString, QString>> people{
            {"ana", "CNP"}, {"bea", "GC"}, {"carlos", "Bomberos"}, {"dario", "DT"}, {"elisa", "Civil"}};
        for (const auto& [name, team] : people) {
            byName[name] = s.signIn(name, team);
            // A null unique_ptr converts to false, which clears ok for the rest of the crew.
            ok = ok && byName[name];
        }
    }
    // at throws for a name outside the crew, instead of inserting an empty client the way the
    // map's own operator[] would.
    WsTestClient& operator[](const QString& name) { return *byName.at(name); }
};

// Builds a message:send payload with an empty meta object.
Json line(const char* scope, const std::string& text) {
    return Json{{"scope", scope}, {"text", text}, {"meta", Json::object()}};
}

}  // namespace

class DevServerTrafficTest : public QObject {
    Q_OBJECT

private:
    // Every recipient gets `event` once; nobody else gets it. The frames received, by name.
    std::map<QString, Json> fanOut(Crew& crew, const QString& event, const QStringList& recipients) {
        // Holds one frame for each listed recipient that received the event; a recipient that got
        // nothing has no entry.
        std::map<QString, Json> got;
        for (const QString& name : recipients) {
            if (auto frame = crew[name].take(event)) got[name] = *frame;
        }
        // Afterwards every crew member is synced and must have no copy left. A second copy to a
        // recipient, any copy to someone else, or a failed sync adds an "unexpected <name>" key,
        // so the caller's size comparison fails.
        for (auto& [name, client] : crew.byName) {
            if (!client->sync() || !client->inbox(event).isEmpty()) got["unexpected " + name] = Json();
        }
        return got;
    }

private slots:
    void radioReachesTheTeamsOfTheChannel_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QStringList>("recipients");
        // The sender is always among the recipients: a radio message also echoes back to its
        // author.
        QTest::newRow("police channel") << "ana" << "policia" << QStringList{"ana", "bea"};
        // A police user can speak on the fire channel; only carlos, the Bomberos user, hears it
        // besides ana.
        QTest::newRow("fire channel from the police") << "ana" << "bmb061pc" << QStringList{"ana", "carlos"};
        // dario is the only DT user in the crew, so on "dt" he hears only his own echo.
        QTest::newRow("traffic channel") << "dario" << "dt" << QStringList{"dario"};
        QTest::newRow("traffic channel from the fire service") << "carlos" << "dt" << QStringList{"carlos", "dario"};
    }

    void radioReachesTheTeamsOfTheChannel() {
        QFETCH(QString, sender);
        QFETCH(QString, channel);
        QFETCH(QStringList, recipients);
        InProcessServer s;
        Crew crew(s);
        QVERIFY(crew.ok);
        crew[sender].send("radio:send", Json{{"channel", json::toStd(channel)}, {"text", "10-4, en camino"}});
        const auto got = fanOut(crew, "radio:message", recipients);
        // Equal sizes plus every key being in the list mean the exact set of recipients got it,
        // since map keys are unique.
        QCOMPARE(int(got.size()), recipients.size());
        for (const auto& [name, frame] : got) {
            QVERIFY2(recipients.contains(name), qPrintable(name));
            QCOMPARE(str(frame, "channel"), channel);
            QCOMPARE(str(frame, "text"), QStringLiteral("10-4, en camino"));
            QCOMPARE(str(frame, "fromUsername"), sender);
            QCOMPARE(str(frame, "fromUserId"), "u-" + sender);
        }
    }

    void radioHistoryIsHandedOutAtSignIn() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        ana->send("radio:send", Json{{"channel", "policia"}, {"text", "control, aquí patrulla 3"}});
        QVERIFY(ana->take("radio:message"));
        auto client = s.connectClient();
        // bea signs in after the message, so the sign-in reply's state carries the radio history.
        const auto result = client->auth("tok-bea", "norte", "GC");
        QVERIFY(result);
        const Json& history = json::readObject(json::readObject(*result, {"state"}), {"radioHistory"});
        const Json& police = json::readArray(history, {"policia"});
        // The police channel history holds the single line sent before bea arrived.
        QCOMPARE(police.size(), size_t(1));
        QCOMPARE(str(police[0], "text"), QStringLiteral("control, aquí patrulla 3"));
        QVERIFY(!json::member(history, {"dt"}));  // only the channel of one's own service
    }

    void entornoReachesTheTargetTeam_data() {
        // The target is JSON text so that a row can give either a string or a list of teams.
        QTest::addColumn<QString>("target");  // JSON text of "targetTeam"
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("one team") << R"("GC")" << QStringList{"bea"};
        QTest::newRow("team code in lower case") << R"("bomberos")" << QStringList{"carlos"};
        QTest::newRow("everyone but civilians") << R"("TODOS")" << QStringList{"ana", "bea", "carlos", "dario"};
        // A list reaches each named team, again regardless of case ("gc").
        QTest::newRow("a list of teams") << R"(["DT", "gc"])" << QStringList{"bea", "dario"};
    }

    void entornoReachesTheTargetTeam() {
        QFETCH(QString, target);
        QFETCH(QStringList, recipients);
        InProcessServer s;
        Crew crew(s);
        QVERIFY(crew.ok);
        // parse yields an optional; the rows hold valid JSON, so it is dereferenced directly.
        const Json targetTeam = *json::parse(target);
        crew["elisa"].send("message:send", Json{{"scope", "entorno"}, {"text", "Humo negro en la gasolinera postal 214"},
                                                {"meta", Json{{"targetTeam", targetTeam}, {"postal", "214"}}}});
        const auto got = fanOut(crew, "entorno:new", recipients);
        QCOMPARE(int(got.size()), recipients.size());
        for (const auto& [name, frame] : got) {
            QVERIFY2(recipients.contains(name), qPrintable(name));
            QCOMPARE(str(frame, "text"), QStringLiteral("Humo negro en la gasolinera postal 214"));
            QCOMPARE(str(frame, "fromUsername"), QStringLiteral("elisa"));
            QCOMPARE(str(frame, "fromTeam"), QStringLiteral("Civil"));
            QCOMPARE(str(frame, "postal"), QStringLiteral("214"));
            // "postal" is both copied to the top level of the frame and kept inside meta.
            QCOMPARE(str(json::readObject(frame, {"meta"}), "postal"), QStringLiteral("214"));
        }
    }

    void refusedMessages_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank line") << "ana" << "message:send" << R"({"scope":"scene","text":"   "})" << "empty_message";
        QTest::newRow("text is not text") << "ana" << "message:send" << R"({"scope":"scene","text":12})" << "invalid_payload";
        // A text of 1001 characters is refused as message_too_long.
        QTest::newRow("too long") << "ana" << "message:send" << QString(R"({"scope":"scene","text":"%1"})").arg(QString(1001, 'x')) << "message_too_long";
        QTest::newRow("unknown scope") << "ana" << "message:send" << R"({"scope":"susurro","text":"hola"})" << "invalid_scope";
        QTest::newRow("entorno to nobody") << "ana" << "message:send"
                                           << R"({"scope":"entorno","text":"postal 3","meta":{"targetTeam":"PIRATAS","postal":"3"}})" << "invalid_target";
        QTest::newRow("entorno to civilians") << "ana" << "message:send"
                                              << R"({"scope":"entorno","text":"postal 3","meta":{"targetTeam":"CIVIL","postal":"3"}})" << "invalid_target";
        QTest::newRow("entorno without postal") << "ana" << "message:send"
                                                << R"({"scope":"entorno","text":"fuego","meta":{"targetTeam":"GC"}})" << "invalid_postal";
        QTest::newRow("unknown radio channel") << "ana" << "radio:send" << R"({"channel":"pirata","text":"hola"})" << "invalid_channel";
        // elisa is Civil, so she may not use the radio at all, even on a valid channel.
        QTest::newRow("civilian on the radio") << "elisa" << "radio:send" << R"({"channel":"policia","text":"hola"})" << "radio_forbidden";
    }

    void refusedMessages() {
        QFETCH(QString, sender);
        QFETCH(QString, event);
        QFETCH(QString, payload);
        QFETCH(QString, error);
        InProcessServer s;
        Crew crew(s);
        QVERIFY(crew.ok);
        const auto answer = crew[sender].call(event, *json::parse(payload));
        QVERIFY(answer);
        QCOMPARE(str(*answer, "error"), error);
        // A refusal reaches nobody: no client may receive any scene, radio or entorno frame.
        for (auto& [name, client] : crew.byName) {
            QVERIFY(client->sync());
            QVERIFY(client->inbox("message:received").isEmpty() && client->inbox("radio:message").isEmpty() &&
                    client->inbox("entorno:new").isEmpty());
        }
    }

    void tooFastASenderIsRateLimited() {
        // At most 3 messages per sender in each 1000ms window.
        InProcessServer s(Json{{"rateLimit", {{"maxMessages", 3}, {"windowMs", 1000}}}});
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        // Four sends inside one window: three go through and the fourth is refused.
        for (int i = 0; i < 4; ++i) ana->send("message:send", line("scene", "mensaje " + std::to_string(i)));
        QVERIFY(ana->take("rate_limited"));
        QVERIFY(ana->sync());
        // ana got the echoes of her first three lines only.
        QCOMPARE(ana->inbox("message:received").size(), 3);
        // Another user is not held back by it.
        bea->send("message:send", line("scene", "yo sí"));
        // The limit is kept per sender, so bea's line goes through.
        QVERIFY(bea->take("message:received"));

        // After a full window ana may send again; clearInbox drops the frames from the first
        // round.
        s.clock().advance(1000ms);
        ana->clearInbox();
        // One entorno for every team is sent as seven frames and counts once.
        for (const char* team : {"CNP", "GC", "PL", "061", "BOMBEROS", "PC", "DT"}) {
            // Seven sends exceed maxMessages of 3, so the empty rate_limited inbox below shows
            // they are not counted one each.
            ana->send("message:send", Json{{"scope", "entorno"}, {"text", "Atraco postal 120"},
                                           {"meta", Json{{"targetTeam", team}, {"postal", "120"}}}});
        }
        // bea, on GC, receives the GC copy.
        QVERIFY(bea->take("entorno:new"));
        QVERIFY(ana->sync());
        QVERIFY(ana->inbox("rate_limited").isEmpty());
        QCOMPARE(ana->inbox("entorno:new").size(), 1);  // the CNP copy reaches its author
    }

    void adminAnnouncementReachesEveryClient() {
        InProcessServer s;
        Crew crew(s);
        QVERIFY(crew.ok);
        // A wrong bearer token is refused with 401 and reaches no one.
        const auto refused = s.http("POST", "/admin/announce", R"({"text":"x"})", {{"Authorization", "Bearer wrong"}});
        QCOMPARE(refused.status, 401);

        const auto answer = s.admin("/admin/announce", R"({"text":"Reinicio en 5 minutos","instant":true})");
        QCOMPARE(answer.status, 200);
        // "delivered" counts the clients reached: the five crew members.
        QCOMPARE(json::readInt(answer.json(), {"delivered"}), 5);
        for (auto& [name, client] : crew.byName) {
            const auto frame = client->take("admin:announcement");
            QVERIFY2(frame, qPrintable(name));
            QCOMPARE(str(*frame, "text"), QStringLiteral("Reinicio en 5 minutos"));
            QCOMPARE(json::member(*frame, {"instant"})->get<bool>(), true);
            // take removed the one frame, so an empty inbox shows no second copy arrived.
            QCOMPARE(client->inbox("admin:announcement").size(), 0);  // exactly one each
        }
    }

    void adminBanDuringTheSession_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("banType");      // empty: the user is not told
        QTest::addColumn<QString>("discordCode");  // empty: null
        QTest::newRow("global") << R"({"user":"ana","scope":"global","message":"Exploits","discordCode":"apela"})"
                                << "banned_global" << "apela";
        // The user may be named by id ("u-ana") as well as by username.
        QTest::newRow("this server") << R"({"user":"u-ana","scope":"server","serverId":"norte","message":"Antirol"})"
                                     << "banned_server" << "";
        // A ban on "sur" does not touch ana's session on "norte", so nothing is sent to her.
        QTest::newRow("another server") << R"({"user":"ana","scope":"server","serverId":"sur"})" << "" << "";
    }

    void adminBanDuringTheSession() {
        QFETCH(QString, body);
        QFETCH(QString, banType);
        QFETCH(QString, discordCode);
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        auto bea = s.signIn("bea", "GC");
        QVERIFY(ana && bea);
        // Every row succeeds with 200, including the ban that affects no live session.
        QCOMPARE(s.admin("/admin/ban", body.toUtf8()).status, 200);
        if (banType.isEmpty()) {
            QVERIFY(ana->sync());
            QVERIFY(ana->inbox("banned").isEmpty());
            return;
        }
        const auto banned = ana->take("banned");
        QVERIFY(banned);
        QCOMPARE(str(*banned, "banType"), banType);
        QVERIFY(!str(*banned, "message").isEmpty());
        // The three members are strings or null, never absent or of another type.
        QVERIFY(banned->contains("discordCode"));
        if (discordCode.isEmpty()) {
            // Without a code the member is JSON null, not an empty string.
            QVERIFY(banned->at("discordCode").is_null());
        } else {
            QCOMPARE(str(*banned, "discordCode"), discordCode);
        }
        // Still connected, no longer signed in; signing in again is refused.
        QVERIFY(ana->isOpen());
        // The socket stays open, but events are now refused as not_authenticated.
        QCOMPARE(str(*ana->call("scene:leave"), "error"), QStringLiteral("not_authenticated"));
        // Signing in again is refused with the same error the ban frame named.
        QCOMPARE(str(*ana->auth("tok-ana", "norte", "CNP"), "error"), banType);
        // The others see the user gone.
        QVERIFY(bea->take("server:state", [](const Json& f) { return json::readArray(f, {"users"}).size() == 1; }));
        // Lifting the ban lets the user back in.
        QCOMPARE(s.admin("/admin/unban", body.toUtf8()).status, 200);
        // Unban takes the same body as the ban, and afterwards the same socket signs in again.
        QCOMPARE(json::readBool(*ana->auth("tok-ana", "norte", "CNP"), {"ok"}), true);
    }

    void adminKickEndsTheSession() {
        InProcessServer s;
        auto ana = s.signIn("ana", "CNP");
        QVERIFY(ana);
        // Kicking by username with a reason sends that reason to the user before the socket is
        // closed.
        QCOMPARE(s.admin("/admin/kick", R"({"user":"ana","reason":"AFK"})").status, 200);
        const auto kicked = ana->take("kicked");
        QVERIFY(kicked);
        QCOMPARE(str(*kicked, "reason"), QStringLiteral("AFK"));
        // The server closes the socket after the kicked frame, so the client waits for it to
        // close.
        QVERIFY(ana->waitUntil([&] { return !ana->isOpen(); }));
        // Kicking a user with no session answers 404.
        QCOMPARE(s.admin("/admin/kick", R"({"user":"nadie"})").status, 404);
    }

    void presenceDecidesWhoMaySignIn() {
        InProcessServer s;
        auto client = s.connectClient();
        QVERIFY(client);
        // ines is not present on "sur" until the admin API says so.
        QCOMPARE(str(*client->auth("tok-ines", "sur", "GC"), "error"), QStringLiteral("not_in_game"));
        QCOMPARE(s.admin("/admin/presence", R"({"user":"ines","serverId":"sur","inGame":true})").status, 200);
        // After the presence update, the same socket signs in on "sur".
        QCOMPARE(json::readBool(*client->auth("tok-ines", "sur", "GC"), {"ok"}), true);
        // Presence is per game server: being in game on "sur" does not admit ines on "norte".
        QCOMPARE(str(*client->auth("tok-ines", "norte", "GC"), "error"), QStringLiteral("not_in_game"));
    }

    void aNewSignInTakesOverTheOlderSocket() {
        InProcessServer s;
        auto first = s.signIn("ana", "CNP");
        // The same account signs in again with another team.
        auto second = s.signIn("ana", "GC");
        QVERIFY(first && second);
        // The older socket is told it was kicked and is then closed.
        QVERIFY(first->take("kicked"));
        QVERIFY(first->waitUntil([&] { return !first->isOpen(); }));
        second->send("user:list");
        const auto users = second->take("user:list");
        // Only the newer session is listed, with the team it signed in with.
        QCOMPARE(json::readArray(*users, {"users"}).size(), size_t(1));
        QCOMPARE(str(json::readArray(*users, {"users"})[0], "team"), QStringLiteral("GC"));
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application; the .moc include supplies the
// Q_OBJECT code for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(DevServerTrafficTest)
#include "tst_devserver_traffic.moc"
