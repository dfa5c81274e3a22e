// Incoming server traffic as the chat page handles it, through the real socket,
// decoding and event sources.
#include "chat/ChatFixture.h"

#include "core/chat/MessageStore.h"
#include "core/chat/SettingsChangedNotifier.h"
#include "core/common/Logger.h"

#include <QSignalSpy>

using namespace kaleidra;
using namespace kaleidra::test;
using json::Json;

// Checks how the chat page handles server events, sending them through the rig's socket and event
// sources. Each test builds a ChatRig and calls start(); by default the page signs in as Ana with
// id u1 in scene s-u1, as the assertions assume. The test then pushes JSON events and checks the
// stored lines, unread marks, sounds, scroll jumps, desktop notifications and voice calls.
// Data-driven slots pair a _data table with a body that fetches one row and compares against the
// expected columns with QTEST or QCOMPARE.
class ChatIncomingTest : public QObject {
    Q_OBJECT
private slots:
    void sceneMessages_data();
    void sceneMessages();
    void sceneMessageLeniency();
    void withoutCurrentSceneNothingIsStored();
    void radioUnreadRule_data();
    void radioUnreadRule();
    void entornos_data();
    void entornos();
    void history();
    void listsAreNeverCapped_data();
    void listsAreNeverCapped();
    void members();
    void removedFromScene_data();
    void removedFromScene();
    void expelledFromServer();
    void bannedLeavesVoiceAndMutes();
    void rateLimitNotice();
    void lockFollowsServer();
    void voiceJoinedAtStart();
    void voiceFailureIsOnlyLogged();
    void noCallbackAfterDispose();
};

// ---- scene lines ----

void ChatIncomingTest::sceneMessages_data() {
    // The columns after tab and collapsed are expected results: line counts in the current scene
    // and radio lists, whether exactly one notification sound played, the unread scene count and
    // the number of scroll jumps.
    QTest::addColumn<Json>("event");
    QTest::addColumn<ChatTab>("tab");
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<int>("sceneLines");
    QTest::addColumn<int>("radioLines");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("jumps");

    // Every row's line says "hola"; extra fields such as sceneId, scope or channel are added to
    // the event to steer where it lands.
    auto msg = [](const char* from, Json extra = Json::object()) { return sceneMessage(from, "hola", extra); };
    // Columns read as event, tab, collapsed, sceneLines, radioLines, sound, unread, jumps; a line
    // with no sceneId lands in the current scene and jumps once.
    QTest::newRow("no scene id: current scene") << msg("Luis") << ChatTab::escenas << false << 1 << 0 << false << 0 << 1;
    QTest::newRow("current scene id") << msg("Luis", {{"sceneId", "s-u1"}}) << ChatTab::escenas << false << 1 << 0
                                      << false << 0 << 1;
    // A line naming another scene is neither stored nor counted, and the body also checks that no
    // s-x list is created.
    QTest::newRow("other scene dropped") << msg("Luis", {{"sceneId", "s-x"}}) << ChatTab::radio << false << 0 << 0
                                         << false << 0 << 0;
    QTest::newRow("entorno scope adds nothing") << msg("Luis", {{"scope", "entorno"}}) << ChatTab::radio << false << 0
                                                << 0 << false << 0 << 0;
    // Collapsed comes from selecting radio twice; the line goes only to the radio list, with no
    // sound, unread count or jump.
    QTest::newRow("radio scope: radio list, no sound, no jump")
        << msg("Luis", {{"scope", "radio"}, {"channel", "dt"}}) << ChatTab::radio << true << 0 << 1 << false << 0 << 0;
    QTest::newRow("other tab open: sound") << msg("Luis") << ChatTab::radio << false << 1 << 0 << true << 0 << 1;
    QTest::newRow("entornos tab open: sound") << msg("Luis") << ChatTab::entornos << false << 1 << 0 << true << 0 << 1;
    QTest::newRow("own line never sounds") << msg("Ana") << ChatTab::radio << false << 1 << 0 << false << 0 << 1;
    // With the scene tab open but collapsed there is no sound, but the line counts as one unread.
    QTest::newRow("collapsed: unread") << msg("Luis") << ChatTab::escenas << true << 1 << 0 << false << 1 << 1;
    QTest::newRow("unknown scope counts as scene") << msg("Luis", {{"scope", "otro"}}) << ChatTab::escenas << false
                                                   << 1 << 0 << false << 0 << 1;
}

void ChatIncomingTest::sceneMessages() {
    QFETCH(Json, event);
    QFETCH(ChatTab, tab);
    QFETCH(bool, collapsed);
    ChatRig rig;
    rig.start();
    // Selecting a tab that is already active collapses the panel, so row 62 collapses radio
    // through this line and the next, and row 67 collapses escenas through the next line alone.
    if (tab != ChatTab::escenas) rig.state->setActiveTab(tab);
    if (collapsed) rig.state->setActiveTab(tab);
    QCOMPARE(rig.state->collapsed(), collapsed);
    // Jumps from start() are cleared so only the pushed event is counted.
    rig.jumps = 0;

    rig.push(event);
    QTEST(static_cast<int>(rig.sceneLines().size()), "sceneLines");
    QTEST(static_cast<int>(rig.lines(MessageStore::kRadioKey).size()), "radioLines");
    QTEST(rig.sounds.count("notification") == 1, "sound");
    QTEST(rig.state->marks().unreadSceneLines(), "unread");
    QTEST(rig.jumps, "jumps");
    // Holds for every row: no list is ever created under the other scene's id.
    QVERIFY(!rig.state->store().contains("s-x"));
}

void ChatIncomingTest::sceneMessageLeniency() {
    ChatRig rig;
    rig.start();
    // With nearBottom false, new lines must not cause any jump, as the final check shows.
    rig.nearBottom = false;  // scrolled up: the list stays where it is
    // The three events cover the fallbacks: from, team and userId with a numeric text (stored as
    // "5"); an event with no fields at all; and fromUsername and fromTeam with a "/ME" text that
    // is kept verbatim.
    rig.pushAll({{{"event", "message:received"}, {"from", "Luis"}, {"team", "pl"}, {"userId", "7"}, {"text", 5}},
              {{"event", "message:received"}},
              {{"event", "message:received"}, {"fromUsername", "Eva"}, {"fromTeam", "DT"}, {"text", "/ME salta"}}});
    const auto& lines = rig.sceneLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].senderName, "Luis");
    QCOMPARE(lines[0].senderTeam, "pl");
    QCOMPARE(lines[0].senderId, std::optional<QString>("7"));
    QCOMPARE(lines[0].body, "5");
    QCOMPARE(lines[0].kind, "escenas");
    // The empty event gets the placeholder sender and no sender id.
    QCOMPARE(lines[1].senderName, "Desconocido");
    QCOMPARE(lines[1].senderId, std::nullopt);
    QCOMPARE(lines[2].body, "/ME salta");
    QCOMPARE(rig.jumps, 0);
}

// A user record without a scene leaves currentSceneId empty; neither a live line nor a history
// batch may create any list.
void ChatIncomingTest::withoutCurrentSceneNothingIsStored() {
    ChatRig rig;
    rig.start("Ana", "CNP", {{"id", "u1"}});
    QCOMPARE(rig.state->currentSceneId(), std::nullopt);
    QVERIFY(rig.state->currentMessages().isEmpty());
    rig.pushAll({sceneMessage("Luis", "hola"),
              {{"event", "scene:history"}, {"history", {{{"fromUsername", "Luis"}, {"text", "viejo"}}}}}});
    QVERIFY(rig.state->currentMessages().isEmpty());
    QCOMPARE(rig.state->store().keyCount(), 0);
}

// ---- radio ----

void ChatIncomingTest::radioUnreadRule_data() {
    QTest::addColumn<QString>("myTeam");
    QTest::addColumn<QList<Json>>("events");
    QTest::addColumn<RadioChannel>("channel");
    QTest::addColumn<QStringList>("dots");

    // radio:message events; the scoped lambda below sends message:received with scope radio, and
    // both reach the radio list.
    auto radio = [](const char* from, const char* team, const char* channel) {
        return Json{{"event", "radio:message"}, {"fromUsername", from}, {"fromTeam", team}, {"text", "10-4"},
                    {"channel", channel}};
    };
    auto scoped = [](const char* from, const char* team, const char* channel) {
        return Json{{"event", "message:received"}, {"scope", "radio"}, {"fromUsername", from}, {"fromTeam", team},
                    {"text", "10-4"}, {"channel", channel}};
    };
    // A CNP user listens on policia, so the GC line marks it, and the dot is upper-cased from
    // "gc".
    QTest::newRow("own channel marks") << "CNP" << QList<Json>{radio("Luis", "gc", "policia")}
                                       << RadioChannel::policia << QStringList{"GC"};
    // The team "cnp" matches in any case; two GC lines give one dot, and dots keep first-arrival
    // order.
    QTest::newRow("police and fire: two dots in order")
        << "cnp" << QList<Json>{radio("Luis", "GC", "policia"), scoped("Eva", "bomberos", "policia"),
                                radio("Mar", "gc", "policia")}
        << RadioChannel::policia << QStringList{"GC", "BOMBEROS"};
    QTest::newRow("other channel: no mark") << "CNP" << QList<Json>{radio("Luis", "DT", "dt")} << RadioChannel::dt
                                            << QStringList{};
    QTest::newRow("own line: no mark") << "CNP" << QList<Json>{radio("Ana", "CNP", "policia")}
                                       << RadioChannel::policia << QStringList{};
    // A channel name the code does not know is read as dt, so a DT user gets a mark.
    QTest::newRow("unknown channel counts as dt") << "dt" << QList<Json>{scoped("Luis", "DT", "marina")}
                                                  << RadioChannel::dt << QStringList{"DT"};
    // A team with no channel of its own is treated as a policia listener.
    QTest::newRow("civilians fall back to policia") << "Civil" << QList<Json>{radio("Luis", "PL", "policia")}
                                                    << RadioChannel::policia << QStringList{"PL"};
}

void ChatIncomingTest::radioUnreadRule() {
    QFETCH(QString, myTeam);
    QFETCH(QList<Json>, events);
    QFETCH(RadioChannel, channel);
    QFETCH(QStringList, dots);
    ChatRig rig;
    rig.start("Ana", myTeam);
    rig.pushAll(events);
    // Every event is stored, whether or not it sets a mark.
    QCOMPARE(rig.lines(MessageStore::kRadioKey).size(), events.size());
    QCOMPARE(rig.state->marks().radioUnread(channel), !dots.isEmpty());
    QCOMPARE(rig.state->marks().radioTabDots(), dots);
    QCOMPARE(rig.state->tabMarked(ChatTab::radio), !dots.isEmpty());
    // Radio lines never play the notification sound, in every row.
    QCOMPARE(rig.sounds.count("notification"), 0);
    const ChatMessage& last = rig.lines(MessageStore::kRadioKey).back();
    QCOMPARE(last.kind, "radio");
    QVERIFY(last.channelName.has_value());
}

// ---- entornos ----

void ChatIncomingTest::entornos_data() {
    QTest::addColumn<Json>("event");
    QTest::addColumn<QStringList>("audience");  // empty: nothing listed
    QTest::addColumn<QString>("postal");
    QTest::addColumn<bool>("notified");

    const QStringList seven{"CNP", "GC", "PL", "061", "BOMBEROS", "PC", "DT"};
    // update merges the row's extra fields over the base event, so a row can replace fromUsername
    // or add targetTeam and postal.
    auto entorno = [](Json extra) {
        Json e = {{"event", "entorno:new"}, {"fromUsername", "Luis"}, {"fromTeam", "GC"}, {"text", "humo"}};
        e.update(extra);
        return e;
    };
    QTest::newRow("no target: seven teams") << entorno({{"postal", "12"}}) << seven << "12" << true;
    QTest::newRow("TODOS single value") << entorno({{"targetTeam", "todos"}}) << seven << "" << true;
    // A CNP user is outside a DT-only audience: the line is stored and marked but no desktop
    // notice is shown.
    QTest::newRow("one other team") << entorno({{"targetTeam", "dt"}}) << QStringList{"DT"} << "" << false;
    QTest::newRow("list upper-cased") << entorno({{"targetTeam", {"cnp", "Dt"}}}) << QStringList{"CNP", "DT"} << ""
                                      << true;
    QTest::newRow("list holding TODOS kept as is")
        << entorno({{"targetTeam", {"TODOS"}}}) << QStringList{"TODOS"} << "" << true;
    // A numeric meta.postal overrides the top-level postal and is stored as text.
    QTest::newRow("meta postal wins") << entorno({{"postal", "1"}, {"meta", {{"postal", 222}}}}) << seven << "222"
                                      << true;
    // The user's own entorno leaves no trace; the empty audience tells the body to check for
    // nothing.
    QTest::newRow("own entorno ignored") << entorno({{"fromUsername", "Ana"}}) << QStringList{} << "" << false;
}

void ChatIncomingTest::entornos() {
    QFETCH(Json, event);
    QFETCH(QStringList, audience);
    QFETCH(QString, postal);
    QFETCH(bool, notified);
    ChatRig rig;
    rig.start("Ana", "cnp");
    // The entornos tab is open, yet the body still expects the tab to be marked.
    rig.state->setActiveTab(ChatTab::entornos);  // the mark is set even with the tab open
    rig.push(event);

    const auto& lines = rig.lines(MessageStore::kEntornosKey);
    if (audience.isEmpty()) {
        QVERIFY(lines.isEmpty());
        QVERIFY(!rig.state->tabMarked(ChatTab::entornos));
        QVERIFY(rig.notifier.shown.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].kind, "entornos");
    QCOMPARE(lines[0].targetTeams, audience);
    QCOMPARE(lines[0].postalCode, postal);
    // Each audience team must have its own unread entry; the team name is printed when one is
    // missing.
    for (const QString& team : audience) QVERIFY2(rig.state->marks().entornoUnread().value(team), qPrintable(team));
    QVERIFY(rig.state->tabMarked(ChatTab::entornos));
    if (notified) {
        QCOMPARE(rig.notifier.shown.size(), 1);
        // The title is built from the stored postal code, and the body is "[team] sender: text".
        QCOMPARE(rig.notifier.shown[0],
                 (FakeDesktopNotifier::Shown{"Nuevo Entorno - Postal " + postal, "[GC] Luis: humo", false}));
    } else {
        QVERIFY(rig.notifier.shown.isEmpty());
    }
}

// ---- history ----

void ChatIncomingTest::listsAreNeverCapped_data() {
    // Each row pairs the list key to read back with the kind of event to generate.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("scope");
    QTest::newRow("scene") << "s-u1" << "scene";
    QTest::newRow("radio") << "_RADIO_" << "radio";
    QTest::newRow("entornos") << "_ENTORNOS_" << "entorno";
}

// Past any round figure a list might be cut at (history 50, views 1,000), every
// line stays, in arrival order, and nothing is dropped from the front.
void ChatIncomingTest::listsAreNeverCapped() {
    QFETCH(QString, key);
    QFETCH(QString, scope);
    // 1,203 is above both 1,000 and 50, so any cap at those sizes would change the count or the
    // first line.
    constexpr int kLines = 1'203;
    ChatRig rig;
    rig.start();
    QList<Json> events;
    for (int i = 0; i < kLines; ++i) {
        const std::string text = "linea " + std::to_string(i);
        if (scope == "entorno") {
            events.append(Json{{"event", "entorno:new"}, {"fromUsername", "Luis"}, {"text", text}, {"targetTeam", "CNP"},
                           {"postal", "101"}});
        } else if (scope == "radio") {
            events.append(Json{{"event", "radio:message"}, {"fromUsername", "Luis"}, {"fromTeam", "GC"}, {"text", text},
                           {"channel", "policia"}});
        } else {
            events.append(sceneMessage("Luis", text.c_str()));
        }
    }
    rig.pushAll(events);
    const MessageLines& lines = rig.lines(key);
    // Matching count, first body and last body together show that no line was dropped or
    // reordered.
    QCOMPARE(lines.size(), kLines);
    QCOMPARE(lines.front().body, "linea 0");
    QCOMPARE(lines.back().body, QStringLiteral("linea %1").arg(kLines - 1));
}

void ChatIncomingTest::history() {
    ChatRig rig;
    rig.start();
    rig.state->setActiveTab(ChatTab::radio);
    rig.state->setActiveTab(ChatTab::radio);  // collapsed: history still counts nothing
    // The live line counts as one unread and plays one notification, since the panel is collapsed
    // on another tab.
    rig.push(sceneMessage("Luis", "antes"));
    QCOMPARE(rig.state->marks().unreadSceneLines(), 1);
    // Cleared so only jumps caused by history are counted.
    rig.jumps = 0;
    // The three entries use different sender keys (fromUsername, author, from) and different
    // timestamps: a numeric string in ms, unparseable text and a number. The last entry has no
    // text.
    const Json history = {{"event", "scene:history"},
                          {"history",
                           {{{"fromUsername", "Eva"}, {"text", "uno"}, {"ts", "1700000000000"}},
                            {{"author", "Mar"}, {"text", "dos"}, {"ts", "ayer"}},
                            {{"from", "Luis"}, {"team", "gc"}, {"ts", 1700000000001}}}}};
    // Taken before the push so the fallback time for "ayer" can be bounded from below.
    const QDateTime before = QDateTime::currentDateTime();
    // Pushing the same batch twice stores it twice with no de-duplication: 1 live + 3 + 3 = 7
    // lines.
    rig.pushAll({history, history});
    const auto& lines = rig.sceneLines();
    QCOMPARE(lines.size(), 7);  // the line already there, then the history twice
    QCOMPARE(lines[1].senderName, "Eva");
    // An entry with no team is stored as "N/A".
    QCOMPARE(lines[1].senderTeam, "N/A");
    QCOMPARE(lines[1].receivedAt, QDateTime::fromMSecsSinceEpoch(1700000000000));
    QCOMPARE(lines[2].senderName, "Mar");
    // The unparseable timestamp falls back to the time of arrival.
    QVERIFY(lines[2].receivedAt >= before.addSecs(-1));
    QCOMPARE(lines[3].senderTeam, "gc");
    QCOMPARE(lines[3].body, "");
    // Index 4 is the first entry of the second copy.
    QCOMPARE(lines[4].body, "uno");
    QCOMPARE(rig.state->marks().unreadSceneLines(), 1);
    QCOMPARE(rig.sounds.count("notification"), 1);  // only the live line
    QCOMPARE(rig.jumps, 0);
}

// ---- members ----

void ChatIncomingTest::members() {
    ChatRig rig;
    rig.start();
    rig.state->setActiveTab(ChatTab::escenas);  // collapse
    // A join, a leave using the user key, and a join for another scene.
    rig.pushAll({{{"event", "scene:member_joined"}, {"username", "Luis"}, {"userId", "u2"}},
              {{"event", "scene:member_left"}, {"user", "Eva"}},
              {{"event", "scene:member_joined"}, {"username", "Mar"}, {"sceneId", "s-otra"}}});
    const auto& lines = rig.sceneLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].body, "Luis entró a la escena.");
    QCOMPARE(lines[0].senderName, "Sistema");
    QCOMPARE(lines[0].senderTeam, "SYSTEM");
    QCOMPARE(lines[0].senderId, std::optional<QString>("u2"));
    QCOMPARE(lines[1].body, "Eva salió de la escena.");
    QCOMPARE(lines[1].senderId, std::nullopt);
    // The other scene's join is stored under its own key rather than dropped.
    QCOMPARE(rig.lines("s-otra").size(), 1);
    // Only the two current-scene events beep.
    QCOMPARE(rig.sounds.count("beep"), 2);
    // The unread count still reaches 3, so the other scene's join counts too.
    QCOMPARE(rig.state->marks().unreadSceneLines(), 3);
    QVERIFY(rig.state->tabMarked(ChatTab::escenas));
}

// ---- moderation ----

void ChatIncomingTest::removedFromScene_data() {
    QTest::addColumn<Json>("event");
    QTest::addColumn<bool>("moved");
    // The page moves only when the kicked id is its own (u1) and a new scene is given.
    QTest::newRow("me, with a new scene") << Json{{"kickedUserId", "u1"}, {"newSceneId", "s-nueva"}} << true;
    QTest::newRow("someone else") << Json{{"kickedUserId", "u2"}, {"newSceneId", "s-nueva"}} << false;
    QTest::newRow("me, no new scene") << Json{{"kickedUserId", "u1"}} << false;
}

void ChatIncomingTest::removedFromScene() {
    QFETCH(Json, event);
    QFETCH(bool, moved);
    ChatRig rig;
    rig.start();
    // Calls made by start() are cleared so the last check sees only reactions to the kick.
    rig.voice.calls.clear();
    // The event name is added here so that each row holds only the payload.
    event["event"] = "scene:member_kicked";
    rig.push(event);
    QCOMPARE(rig.state->currentSceneId(), moved ? QString("s-nueva") : QString("s-u1"));
    QCOMPARE(rig.sceneChanges, moved ? QStringList{"s-nueva"} : QStringList{});
    if (moved) {
        // The new scene's list holds only the expulsion notice.
        QCOMPARE(rig.state->currentMessages().size(), 1);
        QCOMPARE(rig.state->currentMessages()[0].body, "Has sido expulsado de la escena.");
    }
    QVERIFY(rig.voice.calls.isEmpty());  // the voice room stays as it is
}

void ChatIncomingTest::expelledFromServer() {
    ChatRig rig;
    rig.start();
    QSignalSpy kicked(rig.state.get(), &OverlayChatState::kickedFromServer);
    // Sent from the server end of the real socket, so delivery is asynchronous and QTRY waits for
    // it.
    rig.net.server.sendJson({{"event", "kicked"}});
    QTRY_COMPARE(kicked.size(), 1);
    QCOMPARE(kicked[0][0].toString(), "Expulsado por administrador");
    QVERIFY(!rig.net.net.isConnected());
    // The page disconnects and also stops reconnecting.
    QVERIFY(!rig.net.net.shouldReconnect());
}

void ChatIncomingTest::bannedLeavesVoiceAndMutes() {
    ChatRig rig;
    rig.start();
    QCOMPARE(rig.voice.state(), VoiceConnectionState::connected);
    // start() leaves voice muted, so this toggle unmutes and the ban must mute it again.
    rig.state->toggleVoiceMute();
    QVERIFY(!rig.state->voiceMuted());
    QSignalSpy banned(rig.state.get(), &OverlayChatState::banned);
    rig.net.server.sendJson({{"event", "banned"}, {"banType", "banned_global"}, {"message", "Fuera"}});
    QTRY_COMPARE(banned.size(), 1);
    // Both ban fields arrive as optionals filled from the event.
    const auto event = banned[0][0].value<BannedEvent>();
    QCOMPARE(event.banType, std::optional<QString>("banned_global"));
    QCOMPARE(event.message, std::optional<QString>("Fuera"));
    QVERIFY(rig.voice.calls.contains("leave"));
    QVERIFY(rig.state->voiceMuted());
}

void ChatIncomingTest::rateLimitNotice() {
    ChatRig rig;
    rig.start();
    rig.push(Json{{"event", "rate_limited"}});
    QVERIFY(rig.state->rateLimitShown());
    // The first notice would end at 2,000 ms; the second event at 1,500 ms moves the end to 3,500
    // ms.
    rig.net.clock.advance(std::chrono::milliseconds(1500));
    rig.push(Json{{"event", "rate_limited"}});
    // Each new event keeps the notice up for its own 2 seconds.
    rig.net.clock.advance(std::chrono::milliseconds(1999));
    // At 3,499 ms the notice is still up.
    QVERIFY(rig.state->rateLimitShown());
    rig.net.clock.advance(std::chrono::milliseconds(1));
    QVERIFY(!rig.state->rateLimitShown());
}

void ChatIncomingTest::lockFollowsServer() {
    ChatRig rig;
    rig.start();
    // The toggle sends a request with lock true but does not change local state.
    rig.state->toggleSceneLock();
    QTRY_COMPARE(rig.sentFrames("scene:set_lock").size(), 1);
    QCOMPARE(rig.sentFrames("scene:set_lock")[0]["payload"]["lock"], true);
    QVERIFY(!rig.state->sceneLocked());  // only the server's word changes it
    rig.push(Json{{"event", "scene:lock_changed"}, {"sceneId", "s-u1"}, {"locked", true}});
    QVERIFY(rig.state->sceneLocked());
    // A string "true" is not read as a boolean true, so the scene shows as unlocked.
    rig.push(Json{{"event", "scene:lock_changed"}, {"sceneId", "s-u1"}, {"locked", "true"}});
    QVERIFY(!rig.state->sceneLocked());
}

void ChatIncomingTest::voiceJoinedAtStart() {
    ChatRig rig;
    rig.start();
    // Voice starts up in this order: initialize, join the current scene, then mute. The first
    // sound played is "init".
    QCOMPARE(rig.voice.calls, (QStringList{"initialize", "join s-u1", "mute"}));
    QCOMPARE(rig.sounds.played.value(0), "init");
    QTRY_COMPARE(rig.sentFrames("user:list").size(), 1);
}

void ChatIncomingTest::voiceFailureIsOnlyLogged() {
    ChatRig rig;
    // The join step fails, so the voice sequence stops there.
    rig.voice.failStep = "join s-u1";
    // Created before start() so the failure log line is captured.
    LogRecorder log;
    rig.start();
    // No mute follows the failed join, and start() still completes.
    QCOMPARE(rig.voice.calls, (QStringList{"initialize", "join s-u1"}));
    QVERIFY(log.all.contains("[OverlayChatPage] Error connecting voice chat: sin servidor"));
}

void ChatIncomingTest::noCallbackAfterDispose() {
    ChatRig rig;
    rig.start();
    // Sounds from start() are cleared so any sound from here on shows a late callback.
    rig.sounds.played.clear();
    // With the radio tab open, a scene line delivered late would play the notification sound.
    rig.state->setActiveTab(ChatTab::radio);
    // Starts the rate-limit timer, which must not fire after disposal.
    rig.push(Json{{"event", "rate_limited"}});
    rig.state->toggleVoiceMute();  // its completion is still queued
    // Events published but not yet delivered when the page goes.
    rig.net.net.onSceneMessage.publish(SceneMessageEvent::fromJson(std::make_shared<const Json>(
        Json{{"fromUsername", "Luis"}, {"text", "tarde"}})));
    rig.net.net.onSceneMemberJoined.publish(
        SceneMemberEvent::fromJson(std::make_shared<const Json>(Json{{"username", "Eva"}})));
    QSignalSpy destroyed(rig.state.get(), &QObject::destroyed);
    // Destroying the state must drop its subscriptions, which the next three checks confirm.
    rig.state.reset();
    QCOMPARE(destroyed.size(), 1);
    QCOMPARE(rig.net.net.onSceneMessage.subscriberCount(), 0);
    QCOMPARE(rig.net.net.onUserKicked.subscriberCount(), 0);
    QCOMPARE(rig.net.net.onSceneMemberKicked.subscriberCount(), 0);
    // Runs the queued deliveries and completions, then moves the clock 20 s past any notice timer.
    // A settings change follows, so that each pending path gets a chance to fire.
    drainUntilIdle(&rig.net.clock);
    rig.net.clock.advance(std::chrono::seconds(20));
    rig.settingsChanged.set(QMap<QString, QStringList>{{"meActions", {"x"}}});
    QVERIFY(rig.sounds.played.isEmpty());
    QVERIFY(!rig.voice.completed.contains("unmute"));
    QCOMPARE(rig.net.clock.pendingCount(), 1);  // the controller's own ping timer
}

QTEST_GUILESS_MAIN(ChatIncomingTest)
#include "tst_chat_incoming.moc"
