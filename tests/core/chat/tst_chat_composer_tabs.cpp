// The chat page's composer, tab logic and team switch, against a real socket.
#include "chat/ChatFixture.h"

#include "core/chat/SettingsChangedNotifier.h"
#include "core/settings/PreferenceKeys.h"

#include <QSignalSpy>

using namespace kaleidra;
using namespace kaleidra::test;
using json::Json;

class ChatComposerTabsTest : public QObject {
    Q_OBJECT
private slots:
    void suggestionsFollowText_data();
    void suggestionsFollowText();
    void chipFillsCommand();
    void suggestionWithoutPlaceholders();
    void placeholderForm();
    void placeholderFormCancelAndReplace();
    void sendingPerTab_data();
    void sendingPerTab();
    void blankTextSendsNothing();
    void actionListsFromSettings();
    void regionUpdatesWaitForSuggestions();
    void tabTaps_data();
    void tabTaps();
    void expandForMenu();
    void leaveScene();
    void switchTeam();
    void pushToTalk();
};

// As these rows expect, the command is the word after the slash taken in lower case. Whatever
// follows it, with or without a space, keeps only entries that contain it regardless of case:
// "LEV" keeps "se levanta", and "se" drops "mira alrededor".
void ChatComposerTabsTest::suggestionsFollowText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("suggestions");
    QTest::newRow("/ME capitals: whole list") << "/ME" << "me"
                                              << QStringList{"se levanta", "se acuesta", "mira alrededor"};
    QTest::newRow("part of a word") << "/me LEV" << "me" << QStringList{"se levanta"};
    QTest::newRow("letters right after") << "/mese" << "me" << QStringList{"se levanta", "se acuesta"};
    QTest::newRow("/do word") << "/dose" << "do"
                              << QStringList{"se vería un charco de sangre", "se escucharía ruido",
                                             "se podría notar un olor extraño"};
    // An unmatched filter still keeps the command and shows an empty list. Plain text clears both.
    QTest::newRow("no match: empty, command kept") << "/me xyz" << "me" << QStringList{};
    QTest::newRow("plain text hides") << "hola" << "" << QStringList{};
}

void ChatComposerTabsTest::suggestionsFollowText() {
    QFETCH(QString, text);
    ChatRig rig;
    rig.start();
    // Showing the /do list first makes the plain-text row prove that a shown list is cleared, not
    // just never built.
    rig.state->composer().handleTextChanged("/do");  // something shown before
    rig.state->composer().handleTextChanged(text);
    QTEST(rig.state->composer().currentCommand(), "command");
    QTEST(rig.state->composer().suggestions().value(), "suggestions");
}

void ChatComposerTabsTest::chipFillsCommand() {
    ChatRig rig;
    rig.start();
    QSignalSpy focus(rig.state.get(), &OverlayChatState::focusRequested);
    rig.state->composer().chooseCommand("do");
    // chooseCommand asks for focus at once and only queues the text. Draining the scheduler writes
    // "/do ", which as a text change sets the command and the full do list and asks for focus a
    // second time.
    QCOMPARE(focus.size(), 1);  // focus first; the text follows in the next turn
    QVERIFY(rig.composerTexts.isEmpty());
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.composerTexts, QStringList{"/do "});
    QCOMPARE(rig.state->composer().currentCommand(), "do");
    QCOMPARE(rig.state->composer().suggestions().value(), rig.state->composer().doActions());
    QCOMPARE(focus.size(), 2);
}

void ChatComposerTabsTest::suggestionWithoutPlaceholders() {
    ChatRig rig;
    rig.start();
    rig.state->composer().handleTextChanged("/me lev");
    // With no placeholders the choice replaces the field with "/me " plus the suggestion. It then
    // clears the list and the command but sends nothing.
    rig.state->composer().applySuggestion("se levanta");
    QCOMPARE(rig.composerTexts, QStringList{"/me se levanta"});
    QVERIFY(rig.state->composer().suggestions().value().isEmpty());
    QCOMPARE(rig.state->composer().currentCommand(), "");
    QVERIFY(rig.sentFrames("message:send").isEmpty());  // not sent until Enter

    // Without a current command a choice does nothing.
    rig.state->composer().applySuggestion("se acuesta");
    // The command was cleared by the first choice, so the field count stays at 1.
    QCOMPARE(rig.composerTexts.size(), 1);
}

void ChatComposerTabsTest::placeholderForm() {
    ChatRig rig;
    rig.start();
    // The action repeats %persona%. The form lists each name once in first-seen order, while
    // submitting fills every occurrence, so "Luis" appears twice in the sent text.
    rig.settingsChanged.set(QMap<QString, QStringList>{{"meActions", {"apunta a %persona% con %arma% y %persona%"}}});
    rig.state->composer().handleTextChanged("/me");
    rig.state->composer().applySuggestion(rig.state->composer().suggestions().value().at(0));
    const auto& form = rig.state->composer().placeholderForm();
    QVERIFY(form.shown);
    QCOMPARE(form.command, "me");
    QCOMPARE(form.names, (QStringList{"persona", "arma"}));
    QVERIFY(rig.state->composer().suggestions().value().isEmpty());

    rig.state->composer().setPlaceholderValue(0, "Luis");
    rig.state->composer().setPlaceholderValue(1, "una pistola");
    rig.state->composer().submitPlaceholderDialog();
    QVERIFY(!rig.state->composer().placeholderForm().shown);
    QTRY_COMPARE(rig.sentFrames("message:send").size(), 1);
    const Json payload = rig.sentFrames("message:send")[0]["payload"];
    QCOMPARE(payload, (Json{{"scope", "scene"}, {"text", "/me apunta a Luis con una pistola y Luis"}, {"meta", Json::object()}}));
}

void ChatComposerTabsTest::placeholderFormCancelAndReplace() {
    ChatRig rig;
    rig.start();
    rig.state->composer().showPlaceholderDialog("do", "ve %algo%");
    rig.state->composer().setPlaceholderValue(0, "humo");
    rig.state->composer().showPlaceholderDialog("me", "coge %a% y %b%");  // a new form replaces the old fields
    // One empty value per name of the new template; the "humo" typed for the old form is dropped.
    QCOMPARE(rig.state->composer().placeholderForm().values, (QStringList{"", ""}));
    rig.state->setActiveTab(ChatTab::radio);  // stays open across tabs
    QVERIFY(rig.state->composer().placeholderForm().shown);
    rig.state->composer().cancelPlaceholderDialog();
    QVERIFY(!rig.state->composer().placeholderForm().shown);
    // The radio tab is active, so any frame from this submit would be a second radio:send; the
    // count of 1 below shows it sent nothing.
    rig.state->composer().submitPlaceholderDialog();  // nothing left to submit
    rig.state->sendMessage("marca");
    QTRY_COMPARE(rig.sentFrames("radio:send").size(), 1);
    QCOMPARE(rig.sentFrames("radio:send")[0]["payload"]["text"], "marca");
}

void ChatComposerTabsTest::sendingPerTab_data() {
    QTest::addColumn<ChatTab>("tab");
    QTest::addColumn<bool>("collapsed");
    // As the rows expect, the Entornos tab sends no frame but marks its own tab. The collapsed
    // Escenas case reports one unread scene line straight after sending.
    QTest::addColumn<QString>("event");  // empty: nothing sent
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("entornoMarks");
    QTest::newRow("escenas") << ChatTab::escenas << false << "message:send" << 0 << false;
    QTest::newRow("escenas collapsed") << ChatTab::escenas << true << "message:send" << 1 << false;
    QTest::newRow("radio") << ChatTab::radio << false << "radio:send" << 0 << false;
    QTest::newRow("entornos sends nothing") << ChatTab::entornos << false << "" << 0 << true;
}

void ChatComposerTabsTest::sendingPerTab() {
    QFETCH(ChatTab, tab);
    QFETCH(bool, collapsed);
    QFETCH(QString, event);
    ChatRig rig;
    rig.start();
    // Escenas starts active, so it gets no switch. A second call for the tab that is already
    // active collapses it, which is how the collapsed row is made.
    if (tab != ChatTab::escenas) rig.state->setActiveTab(tab);
    if (collapsed) rig.state->setActiveTab(tab);
    rig.state->selectRadioChannel(RadioChannel::bmb061pc);
    rig.state->composer().handleTextChanged("/me");
    // The text goes out trimmed to "/me corre". The field is reset to empty and the /me list
    // opened just before is cleared.
    rig.state->sendMessage("  /me corre  ");
    QCOMPARE(rig.composerTexts.value(0), "");
    QVERIFY(rig.state->composer().suggestions().value().isEmpty());
    QTEST(rig.state->marks().unreadSceneLines(), "unread");
    QTEST(rig.state->tabMarked(ChatTab::entornos), "entornoMarks");
    rig.state->sendMessage("fin");  // a marker: frames keep their order
    if (event.isEmpty()) {
        drainUntilIdle(&rig.net.clock);
        QVERIFY(rig.sentFrames("message:send").isEmpty());
        QVERIFY(rig.sentFrames("radio:send").isEmpty());
        return;
    }
    // Two frames: the trimmed line first, then "fin", so index 0 checks both the content and the
    // order.
    QTRY_COMPARE(rig.sentFrames(event).size(), 2);
    const Json payload = rig.sentFrames(event)[0]["payload"];
    QCOMPARE(payload["text"], "/me corre");
    if (tab == ChatTab::radio) QCOMPARE(payload["channel"], "bmb061pc");
    QVERIFY(rig.state->currentMessages().isEmpty());  // listed only when the server sends it back
}

void ChatComposerTabsTest::blankTextSendsNothing() {
    ChatRig rig;
    rig.start();
    // Whitespace-only and empty texts leave the field untouched and send no frame; only the later
    // "x" sends one.
    rig.state->sendMessage("   \t ");
    rig.state->sendMessage("");
    QVERIFY(rig.composerTexts.isEmpty());  // the field stays as it was
    rig.state->sendMessage("x");
    QTRY_COMPARE(rig.sentFrames("message:send").size(), 1);
}

void ChatComposerTabsTest::actionListsFromSettings() {
    ChatRig rig;
    // Set before start, so the first load reads it. The do list, never written, comes from the
    // service defaults.
    rig.settings.setMeActions({"baila"});
    rig.start();
    QCOMPARE(rig.state->composer().meActions(), QStringList{"baila"});
    QCOMPARE(rig.state->composer().doActions(), SettingsService::defaultDoActions());

    // A change notice carries only the lists it names; the me list keeps "baila".
    rig.settingsChanged.set(QMap<QString, QStringList>{{"doActions", {"llueve"}}});
    QCOMPARE(rig.state->composer().meActions(), QStringList{"baila"});  // only the lists present change
    QCOMPARE(rig.state->composer().doActions(), QStringList{"llueve"});
    rig.state->composer().handleTextChanged("/do");
    QCOMPARE(rig.state->composer().suggestions().value(), QStringList{"llueve"});

    // The settings window was closed after writing: the lists load again.
    rig.settings.setMeActions({"salta", "grita"});
    // loadSettings reads the stored lists again without any notice.
    rig.state->loadSettings();
    QCOMPARE(rig.state->composer().meActions(), (QStringList{"salta", "grita"}));
}

void ChatComposerTabsTest::regionUpdatesWaitForSuggestions() {
    ChatRig rig;
    rig.start();
    QSignalSpy region(rig.state.get(), &OverlayChatState::regionUpdateRequested);
    rig.state->composer().handleTextChanged("/me");
    rig.state->composer().handleTextChanged("/me s");
    // The tab change comes right after the suggestions changed, so its region request waits: none
    // at 119 ms of clock time, one at 120 ms. With nothing pending, the later tab change emits at
    // once.
    rig.state->setActiveTab(ChatTab::radio);  // held back while the list settles
    QCOMPARE(region.size(), 0);
    rig.net.clock.advance(std::chrono::milliseconds(119));
    QCOMPARE(region.size(), 0);
    rig.net.clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(region.size(), 1);
    rig.state->setActiveTab(ChatTab::escenas);
    QCOMPARE(region.size(), 2);
}

void ChatComposerTabsTest::tabTaps_data() {
    QTest::addColumn<QList<ChatTab>>("taps");
    QTest::addColumn<ChatTab>("active");
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<bool>("escenasDot");
    QTest::addColumn<bool>("entornosDot");
    QTest::addColumn<QStringList>("radioDots");
    using T = ChatTab;
    // Each case: one scene line, one entorno and one police radio line arrive after the taps.
    QTest::newRow("open Escenas") << QList<T>{} << T::escenas << false << false << true << QStringList{"GC"};
    QTest::newRow("tap active collapses, marks show") << QList<T>{T::escenas} << T::escenas << true << true << true
                                                      << QStringList{"GC"};
    // Tapping another tab while collapsed switches to it but stays collapsed.
    QTest::newRow("another tab while collapsed stays collapsed")
        << QList<T>{T::escenas, T::radio} << T::radio << true << true << true << QStringList{"GC"};
    QTest::newRow("entornos open still marks") << QList<T>{T::entornos} << T::entornos << false << false << true
                                               << QStringList{"GC"};
}

void ChatComposerTabsTest::tabTaps() {
    QFETCH(QList<ChatTab>, taps);
    ChatRig rig;
    rig.start();
    for (ChatTab tab : taps) rig.state->setActiveTab(tab);
    rig.pushAll({sceneMessage("Luis", "hola"),
                 {{"event", "entorno:new"}, {"fromUsername", "Eva"}, {"targetTeam", "CNP"}, {"text", "x"}},
                 {{"event", "radio:message"}, {"fromUsername", "Mar"}, {"fromTeam", "gc"}, {"channel", "policia"}}});
    QTEST(rig.state->activeTab(), "active");
    QTEST(rig.state->collapsed(), "collapsed");
    QTEST(rig.state->tabMarked(ChatTab::escenas), "escenasDot");
    QTEST(rig.state->tabMarked(ChatTab::entornos), "entornosDot");
    QTEST(rig.state->marks().radioTabDots(), "radioDots");

    // Expanding (tapping the active tab while collapsed) or choosing a tab clears only its marks.
    const ChatTab active = rig.state->activeTab();
    rig.jumps = 0;
    rig.state->setActiveTab(active);
    // One tap expands a collapsed panel. An expanded one is first collapsed by the tap, then
    // expanded by the second, so every row ends expanded with the jump counter at 1.
    if (rig.state->collapsed()) rig.state->setActiveTab(active);
    QVERIFY(!rig.state->collapsed());
    QCOMPARE(rig.jumps, 1);
    QVERIFY(!rig.state->tabMarked(active));
    // Visiting each remaining tab must clear that tab's mark; after the loop no scene line is
    // unread.
    for (ChatTab other : kAllChatTabs) {
        if (other == active) continue;
        rig.state->setActiveTab(other);
        QVERIFY(!rig.state->tabMarked(other));
    }
    QCOMPARE(rig.state->marks().unreadSceneLines(), 0);
}

void ChatComposerTabsTest::expandForMenu() {
    ChatRig rig;
    rig.start();
    // Escenas is already active, so this tap collapses the panel before the scene line arrives.
    rig.state->setActiveTab(ChatTab::escenas);
    rig.push(sceneMessage("Luis", "hola"));
    QVERIFY(rig.state->collapsed());
    rig.state->expand();
    QVERIFY(!rig.state->collapsed());
    QCOMPARE(rig.state->marks().unreadSceneLines(), 1);  // opening the menu is not reading the tab
}

void ChatComposerTabsTest::leaveScene() {
    ChatRig rig;
    rig.start();
    // Cleared so that only the calls caused by leaving are compared.
    rig.voice.calls.clear();
    rig.state->leaveScene();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.voice.calls, QStringList{"leave"});  // the room goes before the scene
    QTRY_COMPARE(rig.sentFrames("scene:leave").size(), 1);
    // The answer names the new scene. The state switches to it, lists one notice line, and the
    // voice room joins the new room and comes up muted.
    rig.net.server.answerLast({{"ok", true}, {"sceneId", "s-propia"}});
    QTRY_COMPARE(rig.sceneChanges, QStringList{"s-propia"});
    QCOMPARE(rig.state->currentSceneId(), QString("s-propia"));
    QCOMPARE(rig.state->currentMessages().size(), 1);
    QCOMPARE(rig.state->currentMessages()[0].body, "Has salido de la escena y se ha creado una nueva para ti.");
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.voice.calls, (QStringList{"leave", "initialize", "join s-propia", "mute"}));

    // A call that ends without an answer moves nothing.
    rig.state->leaveScene();
    drainUntilIdle(&rig.net.clock);
    QTRY_COMPARE(rig.sentFrames("scene:leave").size(), 2);
    // With no answer, ten seconds of clock time pass; scene, messages and change count stay as
    // after the first leave.
    rig.net.clock.advance(std::chrono::seconds(10));
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.state->currentSceneId(), QString("s-propia"));
    QCOMPARE(rig.state->currentMessages().size(), 1);
    QCOMPARE(rig.sceneChanges.size(), 1);
}

void ChatComposerTabsTest::switchTeam() {
    ChatRig rig;
    rig.start();
    // Unmutes first, so the later check shows that switching team mutes again.
    rig.state->toggleVoiceMute();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.state->voiceMuted());
    bool handedBack = false;
    rig.state->switchTeam([&] { handedBack = true; });
    QVERIFY(!handedBack);  // waits for the voice room to close
    drainUntilIdle(&rig.net.clock);
    QVERIFY(handedBack);
    QVERIFY(rig.voice.calls.contains("leave"));
    QVERIFY(rig.state->voiceMuted());
    QVERIFY(rig.net.net.shouldReconnect());
    // The old client plus the new one make two on the server side.
    QTRY_COMPARE(rig.net.server.clients.size(), 2);  // a fresh connection for the next sign-in
}

// The key drives the voice room; the mute toggle stands aside until the mode goes back.
void ChatComposerTabsTest::pushToTalk() {
    ChatRig rig;
    rig.prefs.setString(prefkeys::kVoiceMode, "push_to_talk");
    // A 300 ms tail: the microphone stays open that long after the key is released.
    rig.prefs.setDouble(prefkeys::kPushToTalkTailMs, 300);
    rig.start();
    QVERIFY(rig.state->pushToTalk().active());
    QVERIFY(rig.voice.pushToTalk);  // the voice room publishes the microphone muted, ready for the key
    rig.voice.calls.clear();

    // In push-to-talk the toggle leaves the state muted and adds no voice call; the first recorded
    // call is the key's "unmute".
    rig.state->toggleVoiceMute();
    QVERIFY(rig.state->voiceMuted());
    rig.state->pushToTalkEdge(true);
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.state->voiceMuted());
    QCOMPARE(rig.voice.calls, QStringList{"unmute"});
    rig.state->pushToTalkEdge(false);
    // At 299 ms after release the room is still unmuted; the mute lands at exactly 300 ms.
    rig.net.clock.advance(std::chrono::milliseconds(299));
    QVERIFY(!rig.voice.muted_);
    rig.net.clock.advance(std::chrono::milliseconds(1));
    drainUntilIdle(&rig.net.clock);
    QVERIFY(rig.state->voiceMuted());
    QCOMPARE(rig.voice.calls, (QStringList{"unmute", "mute"}));

    // Back to open voice through the settings window's notice: the mute button works again.
    rig.prefs.setString(prefkeys::kVoiceMode, "open");
    // An empty change notice is enough to read the voice mode again and leave push-to-talk.
    rig.settingsChanged.set(SettingsChangedValue(QMap<QString, QStringList>{}));
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.state->pushToTalk().active());
    QVERIFY(!rig.voice.pushToTalk);
    // The key edge is now ignored, and the toggle alone adds the single "unmute".
    rig.state->pushToTalkEdge(true);
    rig.state->toggleVoiceMute();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.voice.calls, (QStringList{"unmute", "mute", "unmute"}));
}

QTEST_GUILESS_MAIN(ChatComposerTabsTest)
#include "tst_chat_composer_tabs.moc"
