// How chat lines are drawn and scrolled: styles, colours, the jump to the end,
// the tap on a name.
#include "core/chat/MessageStore.h"
#include "ui/chat/EntornoPage.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageList.h"
#include "ui/chat/MessageListModel.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace kaleidra;

// Registering Styled as a metatype lets QTest use it as a data column in lineStyles_data and fetch
// it with QFETCH.
Q_DECLARE_METATYPE(MessageDelegate::Styled)

class MessageListTest : public QObject {
    Q_OBJECT
private slots:
    void lineStyles_data();
    void lineStyles();
    void prefixColours_data();
    void prefixColours();
    void modelFollowsItsListOnly();
    void jumpsToEndOncePerTurnOnlyWhenAtEnd();
    void wrappedLinesAreTaller();
    void tapOnNameOnly();
    void emptyListSaysSo();
    void readsAsListOfShownLines();
    void entornosReadAsAList();
};

namespace {
// Returns each accessible child's Name text in child order. readsAsListOfShownLines uses it to
// check the single empty-state item.
QStringList childNames(QAccessibleInterface* list) {
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) names.append(list->child(i)->text(QAccessible::Name));
    return names;
}
}  // namespace

// The rows show how styleOf treats a command word. Matching ignores case, and the drawn text
// lower-cases only the command, so "/ME SALTA" becomes "/me SALTA". The command needs a following
// space and text, so "/mesa" and a bare "/me" stay plain with no colour. /do differs from /me in
// weight (DemiBold) and colour.
void MessageListTest::lineStyles_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<MessageDelegate::Styled>("styled");
    const QColor me(0xD8, 0x7C, 0xFF);
    const QColor doColor(0x66, 0xE0, 0xFF);
    QTest::newRow("/me") << "/me se levanta" << MessageDelegate::Styled{"/me se levanta", true, QFont::Normal, me};
    QTest::newRow("/ME capitals drawn lower-case")
        << "/ME SALTA" << MessageDelegate::Styled{"/me SALTA", true, QFont::Normal, me};
    QTest::newRow("/Do mixed") << "/Do llueve"
                               << MessageDelegate::Styled{"/do llueve", true, QFont::DemiBold, doColor};
    QTest::newRow("/me without space is plain")
        << "/mesa" << MessageDelegate::Styled{"/mesa", false, QFont::Normal, std::nullopt};
    QTest::newRow("bare /me is plain") << "/me" << MessageDelegate::Styled{"/me", false, QFont::Normal, std::nullopt};
    QTest::newRow("plain") << "hola" << MessageDelegate::Styled{"hola", false, QFont::Normal, std::nullopt};
}

void MessageListTest::lineStyles() {
    QFETCH(QString, body);
    QFETCH(MessageDelegate::Styled, styled);
    QCOMPARE(MessageDelegate::styleOf(body), styled);
}

void MessageListTest::prefixColours_data() {
    QTest::addColumn<QString>("team");
    QTest::addColumn<QColor>("color");
    QTest::newRow("cnp") << "cnp" << QColor(0x44, 0x8A, 0xFF);
    QTest::newRow("CNP same colour") << "CNP" << QColor(0x44, 0x8A, 0xFF);
    QTest::newRow("Bomberos") << "Bomberos" << QColor(0xFF, 0x52, 0x52);
    QTest::newRow("system lines: text colour") << "SYSTEM" << QColor(Qt::white);
    QTest::newRow("unknown team: text colour") << "marina" << QColor(Qt::white);
}

void MessageListTest::prefixColours() {
    QFETCH(QString, team);
    QFETCH(QColor, color);
    MessageDelegate delegate;
    // The colour keys are given lower-case, yet "CNP" and "Bomberos" find them, so the lookup
    // ignores case. "SYSTEM" and "marina" have no entry and get the second argument, white.
    // prefixOf keeps the team as passed, e.g. "[CNP] Ana: ".
    delegate.setColors({{"cnp", QColor(0x44, 0x8A, 0xFF)}, {"bomberos", QColor(0xFF, 0x52, 0x52)}}, Qt::white);
    QCOMPARE(delegate.prefixColor(team), color);
    QCOMPARE(MessageDelegate::prefixOf(team, "Ana"), "[" + team + "] Ana: ");
}

void MessageListTest::modelFollowsItsListOnly() {
    MessageStore store;
    MessageListModel radio(store);
    // The source pairs the radio list key with the channel filter "dt", so only lines on that
    // channel become rows.
    radio.setSource({MessageStore::kRadioKey, "radio", QString("dt")});
    QSignalSpy inserted(&radio, &QAbstractItemModel::rowsInserted);
    store.append(MessageStore::kRadioKey, ChatMessage::radio("a", "DT", "uno", "dt", std::nullopt));
    store.append(MessageStore::kRadioKey, ChatMessage::radio("b", "CNP", "dos", "policia", std::nullopt));
    store.append("s1", ChatMessage::system("tres"));
    store.append(MessageStore::kRadioKey, ChatMessage::radio("c", "DT", "cuatro", "dt", std::nullopt));
    // Of the four appends, "b" is on channel policia and "tres" goes to list s1. That leaves two
    // rows and exactly two rowsInserted signals, with "cuatro" as row 1 and row 0's team role
    // reading "DT".
    QCOMPARE(radio.rowCount(), 2);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(radio.messageAt(1)->body, "cuatro");
    QCOMPARE(radio.data(radio.index(0), MessageListModel::SenderTeamRole).toString(), "DT");

    // Changing only the channel filter rebuilds the rows from the stored list, and policia holds
    // just "dos".
    radio.setSource({MessageStore::kRadioKey, "radio", QString("policia")});
    QCOMPARE(radio.rowCount(), 1);
    QCOMPARE(radio.messageAt(0)->body, "dos");

    MessageListModel scene(store);
    scene.setSource({QString("nueva"), "escenas", std::nullopt});  // a list that does not exist yet
    QCOMPARE(scene.rowCount(), 0);
    // Appending to the new key later is enough for the model to pick the line up, going from 0 to
    // 1 row.
    store.append("nueva", ChatMessage::system("hola"));
    QCOMPARE(scene.rowCount(), 1);
}

void MessageListTest::jumpsToEndOncePerTurnOnlyWhenAtEnd() {
    MessageStore store;
    MessageListModel model(store);
    model.setSource({QString("s1"), "escenas", std::nullopt});
    MessageList list;
    list.setMessageModel(&model);
    list.resize(300, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // An empty, just-shown list already counts as near the bottom.
    QVERIFY(list.isNearBottom());

    QScrollBar* bar = list.verticalScrollBar();
    int moves = 0;
    connect(bar, &QScrollBar::valueChanged, &list, [&moves] { ++moves; });
    // Each append asks for a jump, but jumpToEndSoon only marks it pending. The bar stays at 0
    // until events are processed, then moves once, straight to the maximum, with row 199 at the
    // bottom of the viewport.
    for (int i = 0; i < 200; ++i) {
        store.append("s1", ChatMessage::scene("Luis", "GC", QString("línea %1").arg(i), std::nullopt));
        list.jumpToEndSoon();
    }
    QVERIFY(list.jumpPending());
    QCOMPARE(bar->value(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(moves, 1);  // one jump for the whole burst
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(list.indexAt(QPoint(5, list.viewport()->height() - 3)).row(), 199);

    // Scrolled up by the user: no longer near the end.
    bar->setValue(bar->maximum() - 51);
    // The edge is 50 px: a value 51 below the maximum is not near the bottom, and 50 below is.
    QVERIFY(!list.isNearBottom());
    bar->setValue(bar->maximum() - 50);
    QVERIFY(list.isNearBottom());
}

void MessageListTest::wrappedLinesAreTaller() {
    MessageStore store;
    MessageListModel model(store);
    model.setSource({QString("s1"), "escenas", std::nullopt});
    MessageList list;
    list.setMessageModel(&model);
    list.resize(300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    store.append("s1", ChatMessage::scene("Luis", "GC", "corto", std::nullopt));
    store.append("s1", ChatMessage::scene("Luis", "GC", QString("palabra ").repeated(40), std::nullopt));
    store.append("s1", ChatMessage::scene("Luis", "GC", "uno\ndos\ntres", std::nullopt));
    // Row heights are measured from the wrapped text at the list's width. At 300 px, 40 repeated
    // words exceed three single-line rows, and the two line breaks make the third row more than
    // two lines high.
    const int one = list.visualRect(model.index(0)).height();
    QVERIFY(list.visualRect(model.index(1)).height() > 3 * one);
    QVERIFY(list.visualRect(model.index(2)).height() > 2 * one);
    // A narrower list measures again.
    const int wrapped = list.visualRect(model.index(1)).height();
    list.resize(200, 400);
    QCoreApplication::processEvents();
    // After narrowing to 200 px and processing events, the long row is measured again and grows,
    // while the one-word row keeps its single-line height.
    QVERIFY(list.visualRect(model.index(1)).height() > wrapped);
    QCOMPARE(list.visualRect(model.index(0)).height(), one);
}

void MessageListTest::tapOnNameOnly() {
    MessageStore store;
    MessageListModel model(store);
    model.setSource({QString("s1"), "escenas", std::nullopt});
    MessageList list;
    list.setMessageModel(&model);
    list.resize(320, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    store.append("s1", ChatMessage::scene("Luis", "GC", "hola a todos", QString("u2")));
    QSignalSpy tapped(&list, &MessageList::nameTapped);
    const QRect row = list.visualRect(model.index(0));
    // prefixRect gives the "[team] name: " area of the row. The first click is at the same height
    // near the right edge, over the body text.
    const QRect prefix = list.messageDelegate()->prefixRect(row, *model.messageAt(0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, prefix.center().y()));
    QCOMPARE(tapped.size(), 0);  // the text is not the name
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, prefix.center());
    // Only the click inside the prefix emits nameTapped. Argument 0 is the click point in global
    // coordinates, and argument 1 is the ChatMessage, which carries senderId u2.
    QCOMPARE(tapped.size(), 1);
    QCOMPARE(tapped[0][1].value<ChatMessage>().senderId, std::optional<QString>("u2"));
    QCOMPARE(tapped[0][0].toPoint(), list.viewport()->mapToGlobal(prefix.center()));
}

// The list is never shown and the model has no source, yet grab() still paints it. Finding any
// pixel with red above 200 shows the empty text was drawn in the colour set just before.
void MessageListTest::emptyListSaysSo() {
    MessageStore store;
    MessageListModel model(store);
    MessageList list;
    list.setMessageModel(&model);
    list.resize(300, 120);
    list.setEmptyTextColor(Qt::red);
    const QImage empty = list.grab().toImage();
    bool red = false;
    for (int y = 0; y < empty.height() && !red; ++y) {
        for (int x = 0; x < empty.width() && !red; ++x) red = QColor(empty.pixel(x, y)).red() > 200;
    }
    QVERIFY(red);  // "No hay mensajes." is drawn
    QCOMPARE(MessageList::kEmptyText, "No hay mensajes.");
}

// The two tests below come after QTEST_MAIN and the moc include; as private slots declared in the
// class, they still run.
QTEST_MAIN(MessageListTest)
#include "tst_message_list.moc"

void MessageListTest::readsAsListOfShownLines() {
    MessageStore store;
    MessageListModel model(store);
    MessageList list;
    list.setMessageModel(&model);
    list.resize(320, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    QCOMPARE(view->role(), QAccessible::List);
    QCOMPARE(view->text(QAccessible::Name), "Mensajes");
    QCOMPARE(childNames(view), QStringList{"No hay mensajes."});

    // A long history: only the rows on screen are items.
    const QDateTime at(QDate(2026, 5, 1), QTime(20, 0));
    // A history of 100 001 lines is appended to s1 before the model points at it.
    for (int i = 0; i < 100'000; ++i) {
        store.append("s1", ChatMessage::scene("ana_rp", "CNP", QString("línea %1").arg(i), QString("u1"), at));
    }
    store.append("s1", ChatMessage::scene("Luis", "GC", "/ME se sienta", QString("u2"), at));
    model.setSource({QString("s1"), "escenas", std::nullopt});
    list.scrollToBottom();
    QVERIFY(view->childCount() > 0 && view->childCount() < 30);
    QCOMPARE(view->child(view->childCount() - 1)->text(QAccessible::Name), "[GC] Luis: /me se sienta");
    QCOMPARE(view->child(view->childCount() - 2)->text(QAccessible::Name), "[CNP] ana_rp: línea 99999");
    QAccessibleInterface* item = view->child(0);
    QCOMPARE(item->role(), QAccessible::ListItem);
    QCOMPARE(view->indexOfChild(item), 0);
    QCOMPARE(item->parent(), view);
    // item->rect() is in global coordinates; mapping its corner back into the viewport shows that
    // the first child lies on screen.
    QVERIFY(list.viewport()->rect().intersects(QRect(list.viewport()->mapFromGlobal(item->rect().topLeft()), item->rect().size())));

    // An arriving line at the end is read as the last item.
    store.append("s1", ChatMessage::scene("ana_rp", "CNP", "Hola, ¿me copias?", QString("u1"), at));
    // Scrolling to the bottom after the append makes the new line the last accessible child.
    list.scrollToBottom();
    QCOMPARE(view->child(view->childCount() - 1)->text(QAccessible::Name), "[CNP] ana_rp: Hola, ¿me copias?");
}

void MessageListTest::entornosReadAsAList() {
    EntornoPage page;
    page.resize(320, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const EntornoMessage fire{"TODOS", "Humo en la nave, postal 214", "214", {"TODOS"}};
    page.setEntornos("CNP", {fire});
    QLabel* card = nullptr;
    // The card is found by matching a QLabel's text with cardText(fire). Its accessible interface
    // must read as a list item under a list named "Entornos recibidos".
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->text() == EntornoPage::cardText(fire)) card = label;
    }
    QVERIFY(card);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(card);
    QCOMPARE(item->role(), QAccessible::ListItem);
    QCOMPARE(item->text(QAccessible::Name), EntornoPage::cardText(fire));
    QCOMPARE(item->parent()->role(), QAccessible::List);
    QCOMPARE(item->parent()->text(QAccessible::Name), "Entornos recibidos");
}
