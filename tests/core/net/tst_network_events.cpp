// Dispatch of server events: which source publishes what, how fields are read,
// and the session state changed on the way.
#include "NetTestSupport.h"

#include <QDateTime>

using namespace kaleidra;
using namespace kaleidra::test;

namespace {
QString opt(const std::optional<QString>& value, const char* none = "<none>") {
    return value ? *value : QString::fromLatin1(none);
}
// Booleans are written out so rows can assert how a field was parsed; for example,
// "accepted":"true" given as text records "false".
QString yes(bool value) { return value ? "true" : "false"; }

// Subscribes to every source and writes each delivery as one line of text.
class Recorder {
public:
    // Each subscription is bound to the given context, and its handle is kept in subs_ for the
    // recorder's lifetime. Every delivery becomes one line: the source name first, then fields
    // joined by '|'. A test can then compare a whole delivery against one expected string.
    Recorder(NetworkController& net, QObject* context) {
        // The helper captures by reference and is used only while the constructor runs, so
        // capturing the local scope is fine here.
        auto add = [&](Subscription s) { subs_.push_back(std::move(s)); };
        add(net.onSceneMessage.subscribe(context, [this](const SceneMessageEvent& e) {
            // Field order is scope, user name, user id, team, text, scene id and channel. The
            // "message, defaults" row traces to "message|scene|Desconocido||||<current>|": the
            // default scope, the default name, empty strings and no scene id.
            got << QStringList{"message", e.scope, e.fromUsername, e.fromUserId, e.fromTeam, e.text,
                               opt(e.sceneId, "<current>"), e.channel}
                       .join('|');
        }));
        add(net.onSceneJoinRequest.subscribe(context, [this](const SceneJoinRequestEvent& e) {
            got << QStringList{"joinRequest", e.fromUsername, opt(e.requestId)}.join('|');
        }));
        add(net.onSceneJoinResponse.subscribe(context, [this](const SceneJoinResponseEvent& e) {
            got << QStringList{"joinResponse", yes(e.accepted), e.reason, opt(e.sceneId)}.join('|');
        }));
        add(net.onSceneMemberJoined.subscribe(context, [this](const SceneMemberEvent& e) {
            got << QStringList{"memberJoined", e.username, e.userId, opt(e.sceneId, "<current>")}.join('|');
        }));
        add(net.onSceneMemberLeft.subscribe(context, [this](const SceneMemberEvent& e) {
            got << QStringList{"memberLeft", e.username, e.userId, opt(e.sceneId, "<current>")}.join('|');
        }));
        // History is one line for the whole list. Fields inside an item are joined by '/', and
        // items are joined by '|'.
        add(net.onSceneHistory.subscribe(context, [this](const QList<SceneHistoryItem>& items) {
            QStringList parts{"history"};
            for (const auto& i : items) {
                // A timestamp between the recorder's creation and now is printed as "<arrival>".
                // Items whose "ts" could not be read, such as "ayer" or 1.5, are expected to carry
                // a time taken during the test, which no fixed row can spell out.
                const bool arrival = i.ts >= startMs_ && i.ts <= QDateTime::currentMSecsSinceEpoch();
                parts << QStringList{i.fromUsername, i.fromUserId, i.fromTeam, i.text,
                                     arrival ? "<arrival>" : QString::number(i.ts)}
                             .join('/');
            }
            got << parts.join('|');
        }));
        add(net.onSceneLockChanged.subscribe(context, [this](const SceneLockChangedEvent& e) {
            got << QStringList{"lockChanged", e.sceneId, yes(e.locked)}.join('|');
        }));
        add(net.onSceneMemberKicked.subscribe(context, [this](const SceneMemberKickedEvent& e) {
            got << QStringList{"memberKicked", e.kickedUserId, opt(e.newSceneId)}.join('|');
        }));
        add(net.onEntornoNew.subscribe(context, [this](const EntornoEvent& e) {
            // Target teams are joined by ',' in the order and case received, so ["GC","pl"] reads
            // "GC,pl".
            got << QStringList{"entorno", e.fromUsername, opt(e.fromUserId), e.text, e.fromTeam,
                               e.targetTeams.join(','), e.postal}
                       .join('|');
        }));
        add(net.onRadioMessage.subscribe(context, [this](const RadioMessageEvent& e) {
            got << QStringList{"radio", e.fromUsername, e.fromUserId, e.fromTeam, e.text, e.channel}.join('|');
        }));
        // Only the source name is recorded; the event's fields such as retryMs are not checked
        // here.
        add(net.onRateLimited.subscribe(context, [this](const RateLimitedEvent&) { got << "rateLimited"; }));
        add(net.onBanned.subscribe(context, [this](const BannedEvent& e) {
            got << QStringList{"banned", opt(e.banType), opt(e.message), opt(e.discordCode)}.join('|');
        }));
        add(net.onAdminAnnouncement.subscribe(context, [this](const AdminAnnouncementEvent& e) {
            got << QStringList{"announcement", e.text, yes(e.instant)}.join('|');
        }));
        add(net.onUserKicked.subscribe(context, [this](const KickedEvent& e) {
            got << QStringList{"kicked", e.reason}.join('|');
        }));
        // This source carries std::monostate, so there is no payload to record.
        add(net.onAnnouncementDismissed.subscribe(context, [this](const std::monostate&) { got << "dismissed"; }));
    }

    // Holds one line per delivery, in delivery order; tests compare the whole list at once.
    QStringList got;

private:
    std::vector<Subscription> subs_;
    // Member initialisers run before the constructor body, so this lower bound for the arrival
    // check is taken before any subscription exists.
    qint64 startMs_ = QDateTime::currentMSecsSinceEpoch();
};
}  // namespace

// These tests feed raw JSON frames to NetworkController, either directly through _onMessage or
// through the Rig's server socket. They check which sources publish, how each field is read, the
// log lines, the stored records and the session state.
class NetworkEventsTest : public QObject {
    Q_OBJECT
    QTemporaryDir logDir_;

private slots:
    // Points logging at a scratch file inside logDir_ before any test runs; the QTemporaryDir
    // removes that directory when the test object is destroyed.
    void initTestCase() { useScratchLogFile(logDir_); }

    void dispatchAndFields_data() {
        QTest::addColumn<QString>("frame");
        // Each row holds the frame text and the single Recorder line it must produce.
        QTest::addColumn<QString>("published");  // empty: nothing

        QTest::newRow("message, defaults") << R"({"event":"message:received"})"
                                           << "message|scene|Desconocido||||<current>|";
        QTest::newRow("message, alternative names")
            << R"({"event":"message:received","from":"Ana","userId":7,"team":"GC","text":"hola","sceneId":"s2"})"
            << "message|scene|Ana|7|GC|hola|s2|";
        // Null values in "fromUsername" and "from" fall through to "fromUser" ("Bea").
        // "fromUserId" beats "userId", and the numeric text 12.5 is turned into the string "12.5".
        QTest::newRow("message, null falls through, first name wins")
            << R"({"event":"message:received","fromUsername":null,"from":null,"fromUser":"Bea","fromUserId":"u1","userId":"u2","text":12.5})"
            << "message|scene|Bea|u1||12.5|<current>|";
        QTest::newRow("message, radio line")
            << R"({"event":"message:received","scope":"radio","fromUsername":"Ana","channel":"dt","text":"10-4"})"
            << "message|radio|Ana|||10-4|<current>|dt";
        // The object form of "fromUser" supplies the name ahead of "fromUsername", and "id" serves
        // as the request id.
        QTest::newRow("join request, user object")
            << R"({"event":"scene:vote_request","fromUser":{"username":"Ana"},"fromUsername":"x","id":"jr-1"})"
            << "joinRequest|Ana|jr-1";
        // A plain string in "fromUser" is not taken as a name, so the default applies. The numeric
        // requestId 5 is recorded as "5".
        QTest::newRow("join request, plain name")
            << R"({"event":"scene:vote_request","fromUser":"u9","requestId":5})" << "joinRequest|Desconocido|5";
        QTest::newRow("join response, accepted as text")
            << R"({"event":"scene:join_response","accepted":"true","reason":"timeout"})"
            << "joinResponse|false|timeout|<none>";
        QTest::newRow("member joined") << R"({"event":"scene:member_joined","user":"Ana","userId":"u1"})"
                                       << "memberJoined|Ana|u1|<current>";
        QTest::newRow("member left") << R"({"event":"scene:member_left","username":"Ana","sceneId":"s3"})"
                                     << "memberLeft|Ana||s3";
        // The "junk" element is skipped and "author" supplies a name. A missing team becomes
        // "N/A", and the string "1700000000001" is read as a timestamp. "ayer" and the fraction
        // 1.5 both fall back to the arrival time.
        QTest::newRow("history")
            << R"({"event":"scene:history","history":[{"from":"Ana","userId":"u1","team":"GC","text":"a","ts":1700000000000},"junk",{"author":"Bea","text":"b","ts":"1700000000001"},{"text":"c","ts":"ayer"},{"text":"d","ts":1.5}]})"
            << "history|Ana/u1/GC/a/1700000000000|Bea//N/A/b/1700000000001|Desconocido//N/A/c/<arrival>|Desconocido//N/A/d/<arrival>";
        // A "history" that is not a list publishes nothing at all, not even an empty history line.
        QTest::newRow("history not a list") << R"({"event":"scene:history","history":{"text":"a"}})" << "";
        // Only boolean true locks a scene; the number 1 reads as unlocked.
        QTest::newRow("lock changed") << R"({"event":"scene:lock_changed","sceneId":"s1","locked":1})"
                                      << "lockChanged|s1|false";
        QTest::newRow("member kicked") << R"({"event":"scene:member_kicked","kickedUserId":"u2","newSceneId":"s9"})"
                                       << "memberKicked|u2|s9";
        // "meta.postal" takes priority over the top-level "postal", and the number 304 is recorded
        // as the text "304".
        QTest::newRow("entorno, list and meta")
            << R"({"event":"entorno:new","fromUsername":"Ana","fromUserId":"u1","text":"humo","fromTeam":"PL","targetTeam":["GC","pl"],"meta":{"postal":304},"postal":"999"})"
            << "entorno|Ana|u1|humo|PL|GC,pl|304";
        QTest::newRow("entorno, defaults")
            << R"({"event":"entorno:new","meta":"x","postal":"120"})" << "entorno|Desconocido|<none>||N/A|TODOS|120";
        // A single targetTeam string becomes a one-element list. An empty meta object falls back
        // to the top-level postal 7.
        QTest::newRow("entorno, one code, meta without postal")
            << R"({"event":"entorno:new","targetTeam":"dt","meta":{},"postal":7})" << "entorno|Desconocido|<none>||N/A|dt|7";
        QTest::newRow("radio") << R"({"event":"radio:message","fromUsername":"Ana","text":"ok","channel":"policia"})"
                               << "radio|Ana|||ok|policia";
        QTest::newRow("rate limited") << R"({"event":"rate_limited","retryMs":500})" << "rateLimited";
        QTest::newRow("banned") << R"({"event":"banned","banType":"banned_global","message":"Fuera"})"
                                << "banned|banned_global|Fuera|<none>";
        QTest::newRow("announcement, instant") << R"({"event":"admin:announcement","text":"Hola","instant":true})"
                                               << "announcement|Hola|true";
        // Text "true" does not set instant, and a missing "text" becomes empty.
        QTest::newRow("announcement, instant as text") << R"({"event":"admin:announcement","instant":"true"})"
                                                       << "announcement||false";
        QTest::newRow("kicked, default reason") << R"({"event":"kicked"})" << "kicked|Expulsado por administrador";
        QTest::newRow("kicked, reason") << R"({"event":"kicked","reason":"AFK"})" << "kicked|AFK";
        // The rows from here on are events that publish on none of the recorded sources. This
        // includes a capitalised name and an rpc:result that answers no pending request.
        QTest::newRow("owner changed") << R"({"event":"scene:owner_changed","ownerId":"u2"})" << "";
        QTest::newRow("radio qrr") << R"({"event":"radio:qrr","channel":"dt"})" << "";
        QTest::newRow("voice offer") << R"({"event":"voice:offer"})" << "";
        QTest::newRow("voice users") << R"({"event":"voice:existing_users","users":[]})" << "";
        QTest::newRow("server state") << R"({"event":"server:state","users":[]})" << "";
        QTest::newRow("unknown") << R"({"event":"scene:dance"})" << "";
        QTest::newRow("names are case-sensitive") << R"({"event":"Kicked"})" << "";
        QTest::newRow("unanswered rpc result") << R"({"event":"rpc:result","requestId":"9"})" << "";
    }
    // Every row gets a fresh controller on a ManualScheduler, with an address on port 1. Frames go
    // straight to _onMessage, so no socket is involved.
    void dispatchAndFields() {
        QFETCH(QString, frame);
        QFETCH(QString, published);
        ManualScheduler clock;
        NetworkController net(clock, "http://127.0.0.1:1");
        QObject context;
        Recorder recorder(net, &context);
        LogRecorder log;
        net._onMessage(frame);
        // Publication is queued: nothing may arrive while _onMessage is still on the stack.
        QVERIFY(recorder.got.isEmpty());  // delivered only after dispatch has returned
        // Delivers the queued publications.
        QCoreApplication::processEvents();
        QCOMPARE(recorder.got, published.isEmpty() ? QStringList() : QStringList{published});
        // The expected log line is built from the frame's own "event" value, so one assertion
        // covers every row.
        const QString name = json::readString(*json::parse(frame), {"event"});
        QCOMPARE(log.lines().first(), "Received event: " + name);
        // Banned frames may log more than the receive line, so the exact count is checked only for
        // other frames.
        if (!frame.contains("\"banned\"")) QCOMPARE(log.lines().size(), 1);
    }

    // Every row starts from users u1,u2 and scene s1. "notified" says whether the frame emitted
    // changed exactly once.
    void serverStateAndUserList_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("users");   // ids after the frame
        QTest::addColumn<QString>("scenes");
        QTest::addColumn<bool>("notified");
        QTest::newRow("both") << R"({"event":"server:state","users":[{"id":"u3"}],"scenes":[{"id":"s3"},{"id":"s4"}]})"
                              << "u3" << "s3,s4" << true;
        QTest::newRow("only scenes") << R"({"event":"server:state","scenes":[]})" << "u1,u2" << "" << true;
        QTest::newRow("neither") << R"({"event":"server:state"})" << "u1,u2" << "s1" << true;
        QTest::newRow("users not a list") << R"({"event":"server:state","users":{"id":"u3"}})" << "u1,u2" << "s1" << true;
        // One non-object user rejects the whole frame: neither list is replaced and changed is not
        // emitted.
        QTest::newRow("bad user stops all") << R"({"event":"server:state","users":[{"id":"u3"},4],"scenes":[]})"
                                            << "u1,u2" << "s1" << false;
        // Users are applied before scenes are checked. A bad scene therefore keeps u3 but leaves
        // s1 in place, and no signal is emitted.
        QTest::newRow("bad scene keeps new users")
            << R"({"event":"server:state","users":[{"id":"u3"}],"scenes":[null]})" << "u3" << "s1" << false;
        // user:list replaces only users and ignores its "scenes" key. Unlike server:state, it
        // emits nothing when "users" is malformed.
        QTest::newRow("user list") << R"({"event":"user:list","users":[{"id":"u5"}],"scenes":[]})" << "u5" << "s1" << true;
        QTest::newRow("user list not a list") << R"({"event":"user:list","users":"u5"})" << "u1,u2" << "s1" << false;
        QTest::newRow("user list bad element") << R"({"event":"user:list","users":[{"id":"u5"},[]]})" << "u1,u2"
                                               << "s1" << false;
    }
    void serverStateAndUserList() {
        QFETCH(QString, frame);
        QFETCH(QString, users);
        QFETCH(QString, scenes);
        QFETCH(bool, notified);
        ManualScheduler clock;
        NetworkController net(clock, "http://127.0.0.1:1");
        // The baseline is loaded before the spy exists, so its own changed emission is not
        // counted.
        net._onMessage(R"({"event":"server:state","users":[{"id":"u1"},{"id":"u2"}],"scenes":[{"id":"s1"}]})");
        QSignalSpy changed(&net, &NetworkController::changed);
        net._onMessage(frame);
        QStringList userIds, sceneIds;
        for (const auto& u : net.users()) userIds << u.id;
        for (const auto& s : net.scenes()) sceneIds << s.id;
        QCOMPARE(userIds.join(','), users);
        QCOMPARE(sceneIds.join(','), scenes);
        QCOMPARE(changed.size(), notified ? 1 : 0);
    }

    // Records keep what the program does not read.
    void recordsKeepEveryMember() {
        ManualScheduler clock;
        NetworkController net(clock, "http://127.0.0.1:1");
        // The robloxId 123456789012 is larger than 32 bits and must come back as its exact digits.
        // The keys "badge" and "topic" are not read by the program but should survive in raw.
        net._onMessage(R"({"event":"server:state","users":[{"id":"u1","username":"Ana","team":"GC","robloxId":123456789012,"badge":"vip"}],)"
                       R"("scenes":[{"id":"s1","ownerId":"u1","memberCount":2,"locked":false,"members":["u1",7],"topic":"x"}]})");
        QCOMPARE(net.users().size(), 1);
        const UserRecord& user = net.users().first();
        QCOMPARE(user.robloxId, "123456789012");
        QCOMPARE(user.raw.value("badge", ""), "vip");
        const SceneRecord& scene = net.scenes().first();
        // A numeric member 7 is stored as the text "7".
        QCOMPARE(scene.members, (QStringList{"u1", "7"}));
        QCOMPARE(scene.memberCount, 2);
        QCOMPARE(scene.raw.value("topic", ""), "x");

        // A lock change updates both the typed field and the stored raw JSON, keeping the two
        // consistent.
        net._onMessage(R"({"event":"scene:lock_changed","sceneId":"s1","locked":true})");
        QVERIFY(net.scenes().first().locked);
        QCOMPARE(net.scenes().first().raw.value("locked", false), true);
    }

    // A subscriber that reads the controller when a value arrives sees the state
    // that the event brought.
    void stateChangesComeBeforePublication() {
        ManualScheduler clock;
        NetworkController net(clock, "http://127.0.0.1:1");
        QObject context;
        net._onMessage(R"({"event":"server:state","scenes":[{"id":"s2","locked":false}]})");
        QStringList seen;
        auto a = net.onSceneJoinResponse.subscribe(&context, [&](const SceneJoinResponseEvent&) {
            // Each handler reads controller state at delivery time, after processEvents. The
            // values seen prove the state changed before the value was published.
            seen << "scene " + net.sceneId().value_or("<none>");
        });
        auto b = net.onSceneLockChanged.subscribe(&context, [&](const SceneLockChangedEvent& e) {
            seen << e.sceneId + (net.isSceneLocked() ? " locked" : " open");
        });
        auto c = net.onBanned.subscribe(&context, [&](const BannedEvent&) {
            seen << "ban " + net.accessBlockType().value_or("<none>") + (net.isAuthenticated() ? " in" : " out");
        });
        net._onMessage(R"({"event":"scene:join_response","accepted":true,"sceneId":"s2"})");
        net._onMessage(R"({"event":"scene:lock_changed","sceneId":"s2","locked":true})");
        // A lock change for an unknown scene is still published. It neither creates a scene nor
        // alters s2, so isSceneLocked stays true and the line reads "nowhere locked".
        net._onMessage(R"({"event":"scene:lock_changed","sceneId":"nowhere","locked":false})");
        // A null message is accepted here, whereas an object message rejects the frame; the ban
        // both sets the block type and signs the user out.
        net._onMessage(R"({"event":"banned","banType":"banned_server","message":null})");
        QCoreApplication::processEvents();
        // State read at delivery time: the last lock change did not touch s2.
        QCOMPARE(seen, (QStringList{"scene s2", "s2 locked", "nowhere locked", "ban banned_server out"}));
        QCOMPARE(net.scenes().size(), 1);
    }

    // "s-u1" is the scene id the Rig holds after signIn. The scene moves only when "accepted" is
    // true and a non-null sceneId is present, and 42 is read as "42".
    void joinResponseMovesSceneOnlyWhenAccepted_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("sceneId");
        QTest::newRow("accepted") << R"({"event":"scene:join_response","accepted":true,"sceneId":42})" << "42";
        QTest::newRow("accepted, no scene") << R"({"event":"scene:join_response","accepted":true})" << "s-u1";
        QTest::newRow("accepted, null scene") << R"({"event":"scene:join_response","accepted":true,"sceneId":null})"
                                              << "s-u1";
        QTest::newRow("refused with scene") << R"({"event":"scene:join_response","accepted":false,"sceneId":"s9"})"
                                            << "s-u1";
    }
    void joinResponseMovesSceneOnlyWhenAccepted() {
        QFETCH(QString, frame);
        QFETCH(QString, sceneId);
        Rig rig;
        rig.signIn();
        rig.net._onMessage(frame);
        QCOMPARE(rig.net.sceneId(), std::optional<QString>(sceneId));
    }

    // A ban signs the user out but keeps the socket; the ping stops sending.
    void banKeepsTheSocketAndStopsThePing() {
        Rig rig;
        rig.signIn();
        // This frame travels through the socket, so the checks wait with QTRY until it has been
        // handled.
        rig.server.send(R"({"event":"banned","banType":"banned_server","message":"Fuera","discordCode":"x1"})");
        QTRY_VERIFY(!rig.net.isAuthenticated());
        QCOMPARE(rig.net.accessBlockDiscordCode(), std::optional<QString>("x1"));
        // Two ping intervals elapse, yet no ping frame may follow the ban; the socket also stays
        // open.
        rig.clock.advance(NetworkController::kPingInterval * 2);
        rig.flush();
        QCOMPARE(rig.server.lastFrames().size(), 1);  // the "auth" call only
        QVERIFY(rig.net.isConnected());
    }

    void banWithFieldsOfTheWrongTypeChangesNothing_data() {
        QTest::addColumn<QString>("frame");
        QTest::newRow("type as number") << R"({"event":"banned","banType":5,"message":"m"})";
        QTest::newRow("message as object") << R"({"event":"banned","banType":"banned_global","message":{}})";
        QTest::newRow("code as list") << R"({"event":"banned","discordCode":["a"]})";
    }
    // A wrongly typed field rejects the whole frame. No event is published, no state changes, and
    // a parse error is logged after the receive line.
    void banWithFieldsOfTheWrongTypeChangesNothing() {
        QFETCH(QString, frame);
        Rig rig;
        rig.signIn();
        Recorder recorder(rig.net, &rig.context);
        LogRecorder log;
        rig.net._onMessage(frame);
        QCoreApplication::processEvents();
        QVERIFY(recorder.got.isEmpty());
        QVERIFY(rig.net.isAuthenticated());
        QCOMPARE(rig.net.accessBlockType(), std::nullopt);
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(log.lines()[1].startsWith("Error parsing message: "));
    }

    // Every subscriber gets the same event object, in publication order.
    void subscribersShareOneCopyInOrder() {
        ManualScheduler clock;
        NetworkController net(clock, "http://127.0.0.1:1");
        QObject first, second;
        QList<const json::Json*> a, b;
        QStringList texts;
        auto s1 = net.onSceneMessage.subscribe(&first, [&](const SceneMessageEvent& e) {
            // Both subscribers record the address behind e.raw for each event, so equal lists show
            // they shared one object per publication.
            a << e.raw.get();
            texts << e.text;
        });
        auto s2 = net.onSceneMessage.subscribe(&second, [&](const SceneMessageEvent& e) { b << e.raw.get(); });
        for (const char* text : {"uno", "dos", "tres"}) {
            net._onMessage(QString(R"({"event":"message:received","text":"%1"})").arg(text));
        }
        QCoreApplication::processEvents();
        QCOMPARE(texts, (QStringList{"uno", "dos", "tres"}));
        QCOMPARE(a, b);
        QCOMPARE(a.size(), 3);
    }

    void dismissingAnAnnouncementSendsNothing() {
        Rig rig;
        rig.open();
        Recorder recorder(rig.net, &rig.context);
        // Dismissing is published locally and sends no frame. The next request still gets
        // requestId "1", which shows no request id was used up.
        rig.net.dismissAnnouncement();
        QTRY_COMPARE(recorder.got, QStringList{"dismissed"});
        rig.net.requestUserList();  // the counter did not move
        rig.waitFrames(1);
        QCOMPARE(rig.server.lastFrames().first(), R"({"event":"user:list","requestId":"1"})");
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop that processEvents and
// the queued deliveries need.
QTEST_GUILESS_MAIN(NetworkEventsTest)
#include "tst_network_events.moc"
