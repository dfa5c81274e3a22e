// The chat page as a player uses it: typing, suggestions, the placeholder form,
// tabs and marks, and the hand-overs to other screens.
#include "PageRig.h"

#include "ui/chat/ChatHeader.h"
#include "ui/chat/ChatInputRow.h"
#include "ui/chat/ChatPageLayers.h"
#include "ui/chat/MembersPanel.h"
#include "ui/chat/ReportPopups.h"
#include "ui/chat/SceneListPanel.h"
#include "ui/chat/ScenePopups.h"
#include "ui/chat/CommandSuggestions.h"
#include "ui/chat/EntornoPage.h"
#include "ui/chat/KickedDialog.h"
#include "ui/chat/MessageList.h"
#include "ui/chat/MessageListModel.h"
#include "ui/chat/PlaceholderForm.h"
#include "ui/chat/RadioTab.h"
#include "ui/chat/TabButton.h"
#include "ui/style/MenuButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

using namespace kaleidra;
using namespace kaleidra::test;
using json::Json;

class OverlayChatPageTest : public QObject {
    Q_OBJECT
private slots:
    void startsEmptyOnEscenas();
    void typingShowsSuggestionsAndEnterSends();
    void chipAndPlaceholderForm();
    void composerLimit();
    void tabsCollapseAndMarks();
    void radioBody();
    void entornosBody();
    void newLinesFollowTheEndUnlessScrolledUp();
    void teamSwitch();
    void bannedHandsOver();
    void expelledDialogStaysUntilItsButton();
    void nothingRunsAfterThePageIsGone();
    void joinRequestPopupAnswersOnce();
    void sceneListPanel();
    void userMenuEntriesAreAccessibleActions();
    void membersPanel();
    void reportFlowEndsInAToast();
    void radioSendRowAndEntornoForm();
};

// A fresh page sits at (10, 60) with size 420 × 460, on the Escenas tab, with an empty list and
// the suggestion list hidden. The mic button's tooltip and accessible name both read "Unmute".
void OverlayChatPageTest::startsEmptyOnEscenas() {
    PageRig rig;
    rig.start();
    OverlayChatPage& page = *rig.page;
    QCOMPARE(page.panel()->geometry(), QRect(QPoint(10, 60), QSize(420, 460)));
    QVERIFY(page.sceneList()->isVisible());
    QCOMPARE(page.sceneList()->messageModel()->rowCount(), 0);
    QVERIFY(page.header()->tab(ChatTab::escenas)->isSelected());
    QCOMPARE(page.header()->micButton()->toolTip(), "Unmute");
    QCOMPARE(page.header()->micButton()->accessibleName(), "Unmute");
    QVERIFY(!page.suggestionList()->isVisible());
    // After the first frame: the virtual desktop, then overlay mode, then the region.
    QCOMPARE(rig.overlay.calls().mid(0, 3), (QStringList{"virtualDesktop", "enable", "rects"}));
    // The region handed to the overlay matches the panel rectangle exactly.
    QCOMPARE(rig.overlay.rects(), QList<QRectF>{QRectF(10, 60, 420, 460)});
    QCOMPARE(page.inputRow()->field()->objectName(), "overlay_chat_textfield");
    QCOMPARE(page.inputRow()->field()->placeholderText(), "Escribe un mensaje...");
    // Every control the player can press has a name.
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        // Each QAbstractButton in the page must carry an accessible name; a failure prints the
        // button's text to show which one.
        QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->text()));
    }
}

void OverlayChatPageTest::typingShowsSuggestionsAndEnterSends() {
    PageRig rig;
    rig.start();
    OverlayChatPage& page = *rig.page;
    QLineEdit* field = page.inputRow()->field();
    field->setFocus();
    QTest::keyClicks(field, "/me mira");
    drainUntilIdle(&rig.net.clock);
    QVERIFY(page.suggestionList()->isVisible());
    // One match for "mira" gives one entry and a list 56 px high.
    QCOMPARE(page.suggestionList()->entries(), QStringList{"mira alrededor"});
    QCOMPARE(page.suggestionList()->height(), 56);

    // Choosing fills the line without sending it.
    QCOMPARE(page.suggestionList()->rowButtons().size(), 1);
    QPushButton* entry = page.suggestionList()->rowButtons().at(0);
    QCOMPARE(entry->accessibleName(), "mira alrededor");
    QTest::mouseClick(entry, Qt::LeftButton);
    drainUntilIdle(&rig.net.clock);
    // Choosing replaces the typed word rather than appending: "/me mira" plus the entry "mira
    // alrededor" gives "/me mira alrededor". The list closes, and no message:send frame exists
    // yet.
    QCOMPARE(field->text(), "/me mira alrededor");
    QVERIFY(!page.suggestionList()->isVisible());
    QVERIFY(rig.sentFrames("message:send").isEmpty());

    QTest::keyClicks(field, " despacio");
    QTest::keyClick(field, Qt::Key_Return);
    // Return empties the field at once while the frame goes out later, hence QTRY_COMPARE on the
    // sent count.
    QCOMPARE(field->text(), "");
    QTRY_COMPARE(rig.sentFrames("message:send").size(), 1);
    const Json sent = rig.sentFrames("message:send")[0]["payload"];
    QCOMPARE(sent["text"], "/me mira alrededor despacio");

    // The server sends it back; only then is it listed, drawn in its style.
    rig.push({{"event", "message:received"}, {"fromUsername", "Ana"}, {"fromTeam", "CNP"},
              {"text", "/me mira alrededor despacio"}, {"fromUserId", "u1"}});
    // The echoed line is the first row of the scene list, and no notification sound is counted for
    // it.
    QCOMPARE(page.sceneList()->messageModel()->rowCount(), 1);
    QCOMPARE(rig.sounds.count("notification"), 0);

    // Spaces only: nothing leaves, the field keeps them.
    QTest::keyClicks(field, "   ");
    page.inputRow()->sendButton()->click();
    QCOMPARE(field->text(), "   ");
}

void OverlayChatPageTest::chipAndPlaceholderForm() {
    PageRig rig;
    // One /do template with two %…% placeholders is configured before start, so the chip lists it.
    rig.settings.setDoActions({"se ve un %vehículo% en %lugar%"});
    rig.start();
    OverlayChatPage& page = *rig.page;
    QLineEdit* field = page.inputRow()->field();
    page.inputRow()->doChip()->click();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(field->text(), "/do ");
    // The check also accepts no focus widget at all, since this test never activates the window.
    QVERIFY(field->hasFocus() || !QApplication::focusWidget());
    QCOMPARE(page.suggestionList()->entries(), QStringList{"se ve un %vehículo% en %lugar%"});

    // Picking a template with placeholders opens the form instead of filling the line. The form
    // has one field per placeholder (two here), is 320 px wide, and its first field hints
    // "Introduce vehículo...".
    page.suggestionList()->rowButtons().at(0)->click();
    drainUntilIdle(&rig.net.clock);
    PlaceholderForm* form = page.placeholderForm();
    QVERIFY(form->isVisible());
    QCOMPARE(form->width(), 320);
    QCOMPARE(form->fields().size(), 2);
    QCOMPARE(form->fields()[0]->placeholderText(), "Introduce vehículo...");
    QVERIFY(!page.suggestionList()->isVisible());

    // The form stays open when the tab changes, and sends on that tab's path.
    page.header()->tab(ChatTab::radio)->click();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(form->isVisible());
    page.header()->tab(ChatTab::escenas)->click();
    drainUntilIdle(&rig.net.clock);
    QTest::keyClicks(form->fields()[0], "coche rojo");
    QTest::keyClick(form->fields()[0], Qt::Key_Return);  // moves on to the next field
    QVERIFY(form->isVisible());
    QTest::keyClicks(form->fields()[1], "la plaza");
    // Return in the last field submits. Each placeholder is replaced in order, giving "/do se ve
    // un coche rojo en la plaza", and the form closes.
    QTest::keyClick(form->fields()[1], Qt::Key_Return);
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!form->isVisible());
    QTRY_COMPARE(rig.sentFrames("message:send").size(), 1);
    const Json sent = rig.sentFrames("message:send")[0]["payload"];
    QCOMPARE(sent["text"], "/do se ve un coche rojo en la plaza");

    // Cancelling sends nothing.
    page.state().composer().showPlaceholderDialog("me", "saluda a %nombre%");
    // showPlaceholderDialog opens the same form straight from the composer state, here for a /me
    // template with one placeholder.
    drainUntilIdle(&rig.net.clock);
    QTest::keyClicks(form->fields()[0], "Eva");
    form->cancelButton()->click();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!form->isVisible());
    page.inputRow()->sendButton()->click();
    drainUntilIdle(&rig.net.clock);
    // After the cancel and a further send click, the count is still the single frame from before.
    QCOMPARE(rig.sentFrames("message:send").size(), 1);
}

void OverlayChatPageTest::composerLimit() {
    PageRig rig;
    rig.start();
    QLineEdit* field = rig.page->inputRow()->field();
    field->setFocus();
    // 300 characters fill the field. The 301st keystroke is refused, so the length stays 300 and
    // no "b" gets in.
    QTest::keyClicks(field, QString(300, 'a'));
    QTest::keyClicks(field, "b");
    QCOMPARE(field->text().size(), 300);
    QVERIFY(!field->text().contains('b'));
}

void OverlayChatPageTest::tabsCollapseAndMarks() {
    PageRig rig;
    rig.start();
    OverlayChatPage& page = *rig.page;
    ChatHeader* header = page.header();
    header->tab(ChatTab::escenas)->click();  // the active tab collapses the panel
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(page.panel()->height(), 42);
    QVERIFY(!page.body()->isVisible());
    QVERIFY(!header->tab(ChatTab::escenas)->isSelected());

    rig.pushAll({sceneMessage("Luis", "hola"),
                 {{"event", "entorno:new"}, {"fromUsername", "Eva"}, {"targetTeam", "CNP"}, {"text", "x"}},
                 {{"event", "radio:message"}, {"fromUsername", "Mar"}, {"fromTeam", "GC"}, {"channel", "policia"}},
                 {{"event", "radio:message"}, {"fromUsername", "Leo"}, {"fromTeam", "bomberos"}, {"channel", "policia"}}});
    // The scene and entorno lines mark their tabs with a red dot. Radio lines give no red dot but
    // one team dot per sender in arrival order, and "bomberos" gets the same colour as
    // colorForTeam("BOMBEROS").
    QVERIFY(header->tab(ChatTab::escenas)->hasRedDot());
    QVERIFY(header->tab(ChatTab::entornos)->hasRedDot());
    QVERIFY(!header->tab(ChatTab::radio)->hasRedDot());
    QCOMPARE(header->tab(ChatTab::radio)->teamDots(),
             (QList<QColor>{page.colorForTeam("GC"), page.colorForTeam("BOMBEROS")}));
    // 0xFF4CAF50 is read as ARGB: fully opaque, with RGB 4C AF 50.
    QCOMPARE(page.colorForTeam("GC"), QColor(0xFF4CAF50));
    QCOMPARE(rig.sounds.count("notification"), 0);  // the Escenas tab is the active one

    // Another tab while collapsed: chosen, its marks cleared, still collapsed.
    header->tab(ChatTab::radio)->click();
    drainUntilIdle(&rig.net.clock);
    // Worked sequence: the first click on Radio while collapsed selects it and clears its team
    // dots but leaves height 42 and the Escenas red dot. The second click on the now-chosen tab
    // expands to 460, and the region follows the panel geometry.
    QCOMPARE(page.panel()->height(), 42);
    QVERIFY(header->tab(ChatTab::radio)->teamDots().isEmpty());
    QVERIFY(header->tab(ChatTab::escenas)->hasRedDot());
    header->tab(ChatTab::radio)->click();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(page.panel()->height(), 460);
    QVERIFY(page.radioTab()->isVisible());
    QVERIFY(header->tab(ChatTab::radio)->isSelected());
    QVERIFY(rig.overlay.calls().contains("rects"));
    QCOMPARE(rig.overlay.rects().value(0), QRectF(page.panel()->geometry()));

    // The user menu opens on an expanded panel.
    header->tab(ChatTab::radio)->click();
    drainUntilIdle(&rig.net.clock);
    // The click just before collapses again, and opening the user menu brings the panel back to
    // 460. Entries with empty text are skipped when listing the menu.
    header->personButton()->click();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(page.panel()->height(), 460);
    auto* menu = page.findChild<QMenu*>();
    QVERIFY(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) {
        if (!a->text().isEmpty()) entries.append(a->text());
    }
    QCOMPARE(entries, (QStringList{"Unirse a escena", "Ver miembros", "Salir de escena", "Cambiar equipo"}));
    menu->close();
}

void OverlayChatPageTest::radioBody() {
    // Two rigs show the radio body by team: a civil player gets the notice, and a Bomberos player
    // gets channel buttons with policia checked.
    PageRig civil;
    civil.start("Ana", "civil");
    civil.page->header()->tab(ChatTab::radio)->click();
    drainUntilIdle(&civil.net.clock);
    QVERIFY(civil.page->radioTab()->showsCivilNotice());

    PageRig fire;
    fire.start("Ana", "Bomberos");
    fire.page->header()->tab(ChatTab::radio)->click();
    drainUntilIdle(&fire.net.clock);
    QVERIFY(!fire.page->radioTab()->showsCivilNotice());
    QVERIFY(fire.page->radioTab()->channelButton(RadioChannel::policia)->isChecked());
    fire.pushAll({{{"event", "radio:message"}, {"fromUsername", "Mar"}, {"channel", "policia"}, {"text", "a"}},
                  {{"event", "radio:message"}, {"fromUsername", "Mar"}, {"channel", "bmb061pc"}, {"text", "b"}}});
    // The list shows only the checked channel. Of the two pushes, the bmb061pc line is not a row
    // until that channel is chosen, and then it is row 0.
    QCOMPARE(fire.page->radioTab()->list()->messageModel()->rowCount(), 1);
    fire.page->radioTab()->channelButton(RadioChannel::bmb061pc)->click();
    drainUntilIdle(&fire.net.clock);
    QCOMPARE(fire.page->radioTab()->list()->messageModel()->messageAt(0)->body, "b");
}

void OverlayChatPageTest::entornosBody() {
    PageRig rig;
    rig.start("Ana", "gc");
    rig.page->header()->tab(ChatTab::entornos)->click();
    drainUntilIdle(&rig.net.clock);
    // With team "gc", a line with no targetTeam becomes a card and the one aimed at DT does not,
    // giving one card and one notification.
    QCOMPARE(rig.page->entornoPage()->cardCount(), 0);
    rig.pushAll({{{"event", "entorno:new"}, {"fromUsername", "Eva"}, {"text", "humo postal 12"}, {"postal", "12"}},
                 {{"event", "entorno:new"}, {"fromUsername", "Eva"}, {"targetTeam", "DT"}, {"text", "otro"}}});
    QCOMPARE(rig.page->entornoPage()->cardCount(), 1);
    // cardText formats as "[audience] text (postal: N)"; the audience string here lists the seven
    // teams.
    QCOMPARE(EntornoPage::cardText({"CNP, GC, PL, 061, BOMBEROS, PC, DT", "humo postal 12", "12", {}}),
             "[CNP, GC, PL, 061, BOMBEROS, PC, DT] humo postal 12 (postal: 12)");
    QCOMPARE(rig.notifier.shown.size(), 1);
}

void OverlayChatPageTest::newLinesFollowTheEndUnlessScrolledUp() {
    PageRig rig;
    rig.start();
    MessageList* list = rig.page->sceneList();
    QList<Json> lines;
    // 60 lines are enough to give the scroll bar a range, and the list follows the end.
    for (int i = 0; i < 60; ++i) lines.append(sceneMessage("Luis", "línea"));
    rig.pushAll(lines);
    QScrollBar* bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0);  // the player reads old lines
    rig.push(sceneMessage("Luis", "nueva"));
    // With the bar moved to 0, the new line leaves the position untouched.
    QCOMPARE(bar->value(), 0);
}

void OverlayChatPageTest::teamSwitch() {
    PageRig rig;
    rig.start();
    // Mute is toggled before the switch so the test can show that it survives leaving the voice
    // room.
    rig.page->state().toggleVoiceMute();
    drainUntilIdle(&rig.net.clock);
    rig.page->switchTeam();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(rig.voice.calls.contains("leave"));
    QVERIFY(rig.page->state().voiceMuted());
    // The host hands the screen over only after the voice room was left.
    QCOMPARE(rig.host.calls, QStringList{"switchTeam"});
    QTRY_COMPARE(rig.net.server.clients.size(), 2);  // connecting again for the next sign-in
}

void OverlayChatPageTest::bannedHandsOver() {
    PageRig rig;
    rig.start();
    // The three ban fields reach the host as optional strings exactly as sent, and the player's
    // voice ends muted.
    rig.net.server.sendJson({{"event", "banned"}, {"banType", "banned_global"}, {"message", "Trampas"},
                             {"discordCode", "ab1"}});
    QTRY_COMPARE(rig.host.calls, QStringList{"banned"});
    QCOMPARE(rig.host.ban.banType, std::optional<QString>("banned_global"));
    QCOMPARE(rig.host.ban.message, std::optional<QString>("Trampas"));
    QCOMPARE(rig.host.ban.discordCode, std::optional<QString>("ab1"));
    QVERIFY(rig.page->state().voiceMuted());
}

void OverlayChatPageTest::expelledDialogStaysUntilItsButton() {
    PageRig rig;
    rig.start();
    // The reason contains markup, but the label is plain text, so it shows "<b>spam</b>"
    // literally.
    rig.net.server.sendJson({{"event", "kicked"}, {"reason", "<b>spam</b>"}});
    KickedDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = rig.page->findChild<KickedDialog*>()));
    QVERIFY(!rig.net.net.isConnected());
    auto* reason = dialog->findChild<QLabel*>("kickedReason");
    QCOMPARE(reason->text(), "<b>spam</b>");
    QCOMPARE(reason->textFormat(), Qt::PlainText);
    // Escape and a click inside the dialog at (2, 2) leave it open and the host uncalled; only
    // closeButton leads to the host's quit.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    drainUntilIdle(&rig.net.clock);
    QVERIFY(dialog->isVisible());
    QVERIFY(rig.host.calls.isEmpty());
    dialog->closeButton()->click();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.host.calls, QStringList{"quit"});
}

void OverlayChatPageTest::nothingRunsAfterThePageIsGone() {
    PageRig rig;
    rig.start();
    rig.page->header()->tab(ChatTab::radio)->click();
    rig.page->state().toggleVoiceMute();
    // Events are published straight on the net's channels, and a mute toggle is made before the
    // window is reset. Afterwards, draining and a 30 s clock advance must play no sound, reach no
    // host call and finish no unmute.
    rig.net.net.onSceneMessage.publish(
        SceneMessageEvent::fromJson(std::make_shared<const Json>(Json{{"fromUsername", "Luis"}, {"text", "x"}})));
    rig.net.net.onBanned.publish(*BannedEvent::fromJson(std::make_shared<const Json>(Json::object()), nullptr));
    rig.net.net.onUserKicked.publish(KickedEvent::fromJson(std::make_shared<const Json>(Json::object())));
    rig.sounds.played.clear();
    rig.window.reset();
    drainUntilIdle(&rig.net.clock);
    rig.net.clock.advance(std::chrono::seconds(30));
    QVERIFY(rig.sounds.played.isEmpty());
    QVERIFY(rig.host.calls.isEmpty());
    QVERIFY(!rig.voice.completed.contains("unmute"));
    QVERIFY(rig.net.net.isConnected());  // the expulsion arrived after the page was gone
}

namespace {
// Server state shared by three tests. The users are u1 Ana (CNP), u2 with a markup name (GC) and
// u3 Marta (061). Scene s-u1 is owned by u1 and holds u1 and u3; scene s-u2 is owned by u2,
// locked, and holds u2 alone.
const Json kServerState = {
    {"event", "server:state"},
    {"users", {{{"id", "u1"}, {"username", "Ana"}, {"team", "CNP"}},
               {{"id", "u2"}, {"username", "<b>Luis</b>"}, {"team", "GC"}},
               {{"id", "u3"}, {"username", "Marta"}, {"team", "061"}}}},
    {"scenes", {{{"id", "s-u1"}, {"ownerId", "u1"}, {"members", {"u1", "u3"}}, {"memberCount", 2}},
                {{"id", "s-u2"}, {"ownerId", "u2"}, {"members", {"u2"}}, {"locked", true}}}}};
}  // namespace

void OverlayChatPageTest::joinRequestPopupAnswersOnce() {
    PageRig rig;
    rig.start();
    // The sender's name keeps its markup in the popup text.
    rig.push({{"event", "scene:vote_request"}, {"requestId", "r1"}, {"fromUsername", "<i>Luis</i>"}});
    JoinRequestPopup* popup = rig.page->layers()->joinRequest();
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->text(), "<i>Luis</i> quiere unirse a tu escena");
    QCOMPARE(popup->width(), JoinRequestPopup::kWidth);
    // Two clicks on accept still produce one scene:vote_response, counted after the clock moves 8
    // s and the net is flushed. By then the outcome note is hidden again.
    popup->acceptButton()->click();
    popup->acceptButton()->click();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!popup->isVisible());
    QCOMPARE(rig.page->layers()->outcome()->text(), "Has aceptado la petición");
    rig.net.clock.advance(std::chrono::seconds(8));
    rig.net.flush();
    QCOMPARE(rig.sentFrames("scene:vote_response").size(), 1);
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.page->layers()->outcome()->isVisible());
}

void OverlayChatPageTest::sceneListPanel() {
    PageRig rig;
    rig.start();
    rig.push(kServerState);
    rig.page->state().scenes().showSceneList();
    drainUntilIdle(&rig.net.clock);
    SceneListPanel* panel = rig.page->layers()->sceneList();
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->model()->rowCount(), 1);
    QCOMPARE(panel->model()->data(panel->model()->index(0)).toString(), "Cerrada: [GC] <b>Luis</b> (1)");
    QCOMPARE(panel->chipTexts(), (QStringList{"Todos*", "061", "CNP", "GC"}));
    panel->tapChip("061");
    drainUntilIdle(&rig.net.clock);
    // Filtering on 061 leaves no scene, so the panel shows its empty text.
    QCOMPARE(panel->emptyText(), "No se encontraron escenas");
    QCOMPARE(panel->chipTexts(), (QStringList{"Todos", "061*", "CNP", "GC"}));
    panel->tapChip("Todos");
    drainUntilIdle(&rig.net.clock);
    // Hovering a row 200 ms shows its members.
    const QRect row = panel->list()->visualRect(panel->model()->index(0));
    QTest::mouseMove(panel->list()->viewport(), row.center());
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(panel->hoverText(), "");
    // The hover text stays empty after draining; only advancing the fake clock by kHoverDelay
    // fills it.
    rig.net.clock.advance(SceneListPanel::kHoverDelay);
    QCOMPARE(panel->hoverText(), "Miembros: [GC] <b>Luis</b>");
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_COMPARE(rig.sentFrames("scene:join").size(), 1);
    // A click on the row sends scene:join with the owner's raw name and closes the panel, so
    // layers()->sceneList() becomes null.
    QCOMPARE(rig.sentFrames("scene:join")[0]["payload"]["ownerUsername"], Json("<b>Luis</b>"));
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.page->layers()->sceneList());
    // Enter on the current row chooses it too (keyboard, screen readers).
    rig.page->state().scenes().showSceneList();
    drainUntilIdle(&rig.net.clock);
    panel = rig.page->layers()->sceneList();
    QVERIFY(panel);
    // NoUpdate sets the current row without selecting it, so the later join comes from Enter
    // alone.
    panel->list()->selectionModel()->setCurrentIndex(panel->model()->index(0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(panel->list(), Qt::Key_Return);
    QTRY_COMPARE(rig.sentFrames("scene:join").size(), 2);
    // A screen reader's select on a row chooses it; the arrow keys alone do not.
    rig.page->state().scenes().showSceneList();
    drainUntilIdle(&rig.net.clock);
    panel = rig.page->layers()->sceneList();
    QVERIFY(panel);
    panel->list()->selectionModel()->setCurrentIndex(panel->model()->index(0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(panel->list(), Qt::Key_Down);
    QTest::keyClick(panel->list(), Qt::Key_Up);
    drainUntilIdle(&rig.net.clock);
    // Down then Up moves the current row but sends nothing; the accessible toggle action on row 0
    // sends the third join.
    QCOMPARE(rig.sentFrames("scene:join").size(), 2);
    QAccessibleInterface* row0 = QAccessible::queryAccessibleInterface(panel->list())->child(0);
    QVERIFY(row0 && row0->actionInterface());
    row0->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE(rig.sentFrames("scene:join").size(), 3);
}

void OverlayChatPageTest::userMenuEntriesAreAccessibleActions() {
    // The pop-up menu is outside the accessibility tree: its entries are the button's actions.
    MenuButton::installAccessibility();
    PageRig rig;
    rig.start();
    rig.push(kServerState);
    MenuButton* person = rig.page->header()->personButton();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(person);
    // installAccessibility ran before the page was built. The button's interface must offer
    // actions and report hasPopup.
    QVERIFY(button && button->actionInterface());
    QCOMPARE(button->role(), QAccessible::Button);
    QVERIFY(button->state().hasPopup);
    // The action names are the press action followed by the four menu entries, in menu order.
    QCOMPARE(button->actionInterface()->actionNames(),
             (QStringList{QAccessibleActionInterface::pressAction(), "Unirse a escena", "Ver miembros",
                          "Salir de escena", "Cambiar equipo"}));
    // Running the entry by name opens the scene list panel.
    button->actionInterface()->doAction("Unirse a escena");
    drainUntilIdle(&rig.net.clock);
    QVERIFY(rig.page->layers()->sceneList() && rig.page->layers()->sceneList()->isVisible());
    // The pop-up shows the same entries, under the player's name.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    auto* menu = rig.page->findChild<QMenu*>();
    QVERIFY(menu);
    QStringList shown;
    for (QAction* a : menu->actions()) {
        // Separators and disabled actions are left out when comparing with the accessible names.
        if (!a->isSeparator() && a->isEnabled()) shown << a->text();
    }
    QCOMPARE(shown, (QStringList{"Unirse a escena", "Ver miembros", "Salir de escena", "Cambiar equipo"}));
    menu->close();
}

void OverlayChatPageTest::membersPanel() {
    PageRig rig;
    // The fake voice state is set before start: u3 is in the room, speaking, at volume 0.0.
    rig.voice.inVoice = {"u3"};
    rig.voice.speaking = {"u3"};
    rig.voice.volumes["u3"] = 0.0;
    rig.start();
    rig.push(kServerState);
    rig.page->state().scenes().showMembers();
    drainUntilIdle(&rig.net.clock);
    MembersPanel* panel = rig.page->layers()->members();
    QVERIFY(panel);
    // The player is in the room while connected; the others as the room lists them.
    QCOMPARE(rig.voice.state(), VoiceConnectionState::connected);
    // The rows are the members of s-u1, u1 and u3, each reading name, team and voice state, and
    // the player's row carries "(Tú)".
    QCOMPARE(panel->rowTexts(), (QStringList{"Ana (Tú) [CNP], en silencio", "Marta [061], hablando"}));
    QCOMPARE(panel->volumeText("u3"), "0%");
    QVERIFY(panel->findChild<QPushButton*>() != nullptr);
    // Finds the first push button whose text is "Expulsar", or null.
    auto* kick = [&]() -> QPushButton* {
        for (auto* b : panel->findChildren<QPushButton*>()) {
            if (b->text() == "Expulsar") return b;
        }
        return nullptr;
    }();
    QVERIFY(kick);
    QCOMPARE(kick->accessibleName(), "Expulsar a Marta");
    auto* slider = panel->findChild<QSlider*>();
    QVERIFY(slider);
    slider->setValue(37);
    // The slider works in percent: 37 becomes a volume call of 0.37 for u3, and the label reads
    // 37%.
    QVERIFY(rig.voice.calls.contains("volume u3 0.37"));
    QCOMPARE(panel->volumeText("u3"), "37%");
    // A screen reader finds each row in the list and the row's slider in it, and can set it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel->list());
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), "Miembros de la escena");
    QCOMPARE(list->childCount(), 2);
    QAccessibleInterface* martaRow = list->child(1);
    QCOMPARE(martaRow->role(), QAccessible::ListItem);
    QCOMPARE(martaRow->text(QAccessible::Name), "Marta [061], hablando");
    QAccessibleInterface* readSlider = nullptr;
    for (int i = 0; i < martaRow->childCount(); ++i) {
        if (martaRow->child(i)->role() == QAccessible::Slider) readSlider = martaRow->child(i);
    }
    QVERIFY(readSlider);
    QCOMPARE(readSlider->text(QAccessible::Name), "Volumen de Marta");
    // Setting 0 through the accessible value interface also yields the call "volume u3 0" and the
    // label 0%.
    readSlider->valueInterface()->setCurrentValue(0);
    QVERIFY(rig.voice.calls.contains("volume u3 0"));
    QCOMPARE(panel->volumeText("u3"), "0%");
    readSlider->valueInterface()->setCurrentValue(37);
    // Who speaks changes only the dots: the slider under the player's pointer stays.
    QPointer<QSlider> held = slider;
    slider->setFocus();
    rig.voice.speaking.clear();
    rig.voice.announce();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.page->layers()->members()->rowTexts()[1], "Marta [061], en silencio");
    // The QPointer stays set and the value 37 holds, so the slider widget outlived the update.
    QVERIFY(held);
    QCOMPARE(held->value(), 37);
    // Once the fake voice is disconnected and empty, both rows, the player's included, read "fuera
    // de la voz".
    rig.voice.state_ = VoiceConnectionState::disconnected;
    rig.voice.inVoice.clear();
    rig.voice.announce();
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(rig.page->layers()->members()->rowTexts(),
             (QStringList{"Ana (Tú) [CNP], fuera de la voz", "Marta [061], fuera de la voz"}));
}

void OverlayChatPageTest::reportFlowEndsInAToast() {
    PageRig rig;
    rig.start();
    rig.push(sceneMessage("Luis", "hola"));
    // The report menu is opened for the last current message, the one from Luis just pushed.
    rig.page->layers()->showReportMenu(QPoint(10, 10), rig.page->state().currentMessages().last());
    auto* menu = rig.page->findChild<QMenu*>();
    QVERIFY(menu);
    QCOMPARE(menu->actions().last()->text(), "Reportar usuario");
    menu->actions().last()->trigger();
    drainUntilIdle(&rig.net.clock);
    ReportPopup* popup = rig.page->layers()->reportPopup();
    QVERIFY(popup);
    QCOMPARE(popup->title(), "Reportar a Luis");
    popup->reportButton()->click();  // blank reason
    drainUntilIdle(&rig.net.clock);
    // With a blank reason the popup stays open; with "spam" it closes and the request goes out.
    QVERIFY(rig.page->layers()->reportPopup());
    popup->reasonField()->setPlainText("spam");
    popup->reportButton()->click();
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.page->layers()->reportPopup());
    // No backend at that address: the toast says so.
    QTRY_VERIFY(rig.page->layers()->toast()->text().startsWith("Error de conexión: "));
    // The toast is hidden once the clock has moved 4 s.
    rig.net.clock.advance(std::chrono::seconds(4));
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.page->layers()->toast()->isVisible());
}

void OverlayChatPageTest::radioSendRowAndEntornoForm() {
    PageRig rig;
    rig.start("Ana", "Bomberos");
    rig.page->header()->tab(ChatTab::radio)->click();
    drainUntilIdle(&rig.net.clock);
    RadioTab* radio = rig.page->radioTab();
    // A spaces-only radio line is not sent. The next Return sends "10-4" on the default policia
    // channel and empties the field.
    radio->field()->setText("   ");
    radio->sendButton()->click();
    radio->field()->setText("10-4");
    QTest::keyClick(radio->field(), Qt::Key_Return);
    QTRY_COMPARE(rig.sentFrames("radio:send").size(), 1);
    QCOMPARE(rig.sentFrames("radio:send")[0]["payload"], (Json{{"text", "10-4"}, {"channel", "policia"}}));
    QCOMPARE(radio->field()->text(), "");

    rig.page->header()->tab(ChatTab::entornos)->click();
    drainUntilIdle(&rig.net.clock);
    EntornoPage* entornos = rig.page->entornoPage();
    entornos->phoneButton()->click();
    entornos->textField()->setText("fuego");
    // Sending with no audience and no postal shows both errors.
    entornos->enviar();
    QVERIFY(entornos->audienceError()->isVisibleTo(entornos));
    QVERIFY(entornos->postalError()->isVisibleTo(entornos));
    entornos->audienceBox()->setCurrentIndex(entornos->audienceBox()->findText("Todos"));
    // setCurrentIndex alone does not emit activated, so the signal is emitted here with the new
    // index.
    emit entornos->audienceBox()->activated(entornos->audienceBox()->currentIndex());
    entornos->textField()->setText("fuego en postal 118");
    entornos->enviar();
    QTRY_COMPARE(rig.sentFrames("message:send").size(), 7);
    QStringList teams;
    for (const Json& f : rig.sentFrames("message:send")) teams.append(json::readString(f["payload"]["meta"], {"targetTeam"}));
    QCOMPARE(teams, (QStringList{"CNP", "GC", "PL", "061", "BOMBEROS", "PC", "DT"}));
    QVERIFY(!entornos->form().isOpen());
}

QTEST_MAIN(OverlayChatPageTest)
#include "tst_overlay_chat_page.moc"
