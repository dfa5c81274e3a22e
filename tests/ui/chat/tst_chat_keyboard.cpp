// The chat panel with the keyboard alone: Tab walks every control in reading order
// with a visible ring, Escape closes popups and the suggestion list.
#include "PageRig.h"

#include "ui/chat/ChatHeader.h"
#include "ui/chat/ChatInputRow.h"
#include "ui/chat/CommandSuggestions.h"
#include "ui/chat/PanelVeil.h"
#include "ui/chat/TabButton.h"
#include "ui/style/FocusRing.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;

class ChatKeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void tabWalksThePanelWithARing();
    void escapeClosesPopups();
};

namespace {
QWidget* pressTab(QWidget* window, bool back = false) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab,
                    back ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget();
}
QString nameOf(QWidget* w) { return w ? w->accessibleName() : QStringLiteral("<nada>"); }
}  // namespace

void ChatKeyboardTest::tabWalksThePanelWithARing() {
    PageRig rig;
    rig.start();
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    ChatHeader* header = rig.page->header();
    header->micButton()->setFocus(Qt::TabFocusReason);

    QStringList walked{nameOf(QApplication::focusWidget())};
    for (int i = 0; i < 14; ++i) walked.append(nameOf(pressTab(rig.window.get())));
    // Header left to right, then the composer row.
    const QStringList start{"Unmute", "Menú de usuario", "Bloquear escena"};
    QCOMPARE(walked.mid(0, 3), start);
    const int tabs = walked.indexOf(header->tab(ChatTab::escenas)->accessibleName());
    QVERIFY2(tabs == 3, qPrintable(walked.join(" | ")));
    const int bug = walked.indexOf("Reportar Bug / Feedback");
    QVERIFY2(bug > tabs && walked.at(bug + 1) == "Configuración", qPrintable(walked.join(" | ")));
    const int field = walked.indexOf(rig.page->inputRow()->field()->accessibleName());
    QVERIFY2(field > bug, qPrintable(walked.join(" | ")));
    // Every stop is named for screen readers, and the walk comes back round to the start.
    QVERIFY2(!walked.contains(QString()), qPrintable(walked.join(" | ")));
    QVERIFY2(walked.lastIndexOf("Unmute") > 0, qPrintable(walked.join(" | ")));

    // Back-tab returns the way it came.
    header->settingsButton()->setFocus(Qt::TabFocusReason);
    QCOMPARE(nameOf(pressTab(rig.window.get(), true)), QString("Reportar Bug / Feedback"));

    // The ring sits around the focused button, not around text fields.
    FocusRing* ring = rig.page->focusRing();
    QCOMPARE(ring->target(), static_cast<QWidget*>(header->bugButton()));
    QVERIFY(ring->geometry().contains(header->bugButton()->mapTo(rig.page->panel(), QPoint(1, 1))));
    rig.page->inputRow()->field()->setFocus(Qt::TabFocusReason);
    QVERIFY(!ring->target());

    // A click on a button does not take the keyboard from the composer.
    QTest::mouseClick(header->tab(ChatTab::radio), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rig.page->inputRow()->field()));
}

void ChatKeyboardTest::escapeClosesPopups() {
    PageRig rig;
    rig.start();
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));

    // The bug-report popup takes the keyboard and Escape closes it.
    QTest::mouseClick(rig.page->header()->bugButton(), Qt::LeftButton);
    drainUntilIdle(&rig.net.clock);
    PanelVeil* popup = nullptr;
    for (PanelVeil* veil : rig.page->findChildren<PanelVeil*>()) {
        if (veil->isVisible()) popup = veil;
    }
    QVERIFY(popup);
    QVERIFY(popup->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainUntilIdle(&rig.net.clock);
    bool open = false;
    for (PanelVeil* veil : rig.page->findChildren<PanelVeil*>()) open = open || veil->isVisible();
    QVERIFY(!open);

    // Escape closes the command suggestions, keeping the text.
    QLineEdit* field = rig.page->inputRow()->field();
    field->setFocus();
    QTest::keyClicks(field, "/me mira");
    drainUntilIdle(&rig.net.clock);
    QVERIFY(rig.page->suggestionList()->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    drainUntilIdle(&rig.net.clock);
    QVERIFY(!rig.page->suggestionList()->isVisible());
    QCOMPARE(field->text(), QString("/me mira"));
}

QTEST_MAIN(ChatKeyboardTest)
#include "tst_chat_keyboard.moc"
