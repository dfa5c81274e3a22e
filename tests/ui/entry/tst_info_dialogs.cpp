/*
 * Checks the help and legal InfoDialog subclasses: their content, their size limit with scrolling,
 * and how they close. openOver places a dialog on a DialogOverlay above a given window and returns
 * that overlay. The overlay emits closed and is later deleted, as the QPointer checks show. Link
 * buttons go through an OpenedUrls opener, so the tests compare URLs without opening anything.
 */
#include "EntryTestSupport.h"

#include "ui/entry/HelpDialog.h"
#include "ui/entry/LegalInfoDialog.h"
#include "ui/style/DialogOverlay.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;

class InfoDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // The labels in the content widget must be each section's heading followed by its paragraph,
    // in section order, and the contact address passed in ends the last paragraph.
    void helpShowsItsSectionsInOrder() {
        HelpDialog dialog(QStringLiteral("ayuda@example.test"));
        const auto sections = HelpDialog::sections(QStringLiteral("ayuda@example.test"));
        QCOMPARE(sections.size(), 8);
        QCOMPARE(sections.first().first, QStringLiteral("¿Qué es Kaleidra?"));
        QCOMPARE(sections.last().second,
                 QStringLiteral("¿Tienes problemas o sugerencias?\nContacta con nosotros: ayuda@example.test"));
        QStringList shown;
        for (auto* label : dialog.contentWidget()->findChildren<QLabel*>()) shown.append(label->text());
        QStringList expected;
        for (const auto& [heading, paragraph] : sections) expected << heading << paragraph;
        QCOMPARE(shown, expected);
        QVERIFY(showsText(&dialog, QStringLiteral("¿Cómo funciona Kaleidra?")));
    }

    void bothDialogsScrollWithinTheirMaximumSize_data() {
        QTest::addColumn<bool>("legal");
        QTest::newRow("help") << false;
        QTest::newRow("legal") << true;
    }
    // A 1000-pixel-tall window leaves room for a taller card. The card stays within 550 by 650
    // while its scroll bar has a positive maximum, so the content scrolls inside the card instead
    // of growing it.
    void bothDialogsScrollWithinTheirMaximumSize() {
        QFETCH(bool, legal);
        QWidget window;
        window.resize(1200, 1000);
        window.show();
        OpenedUrls opened;
        InfoDialog* dialog = legal ? static_cast<InfoDialog*>(new LegalInfoDialog(testAddresses(), opened.opener()))
                                   : new HelpDialog(QStringLiteral("a@b.test"));
        DialogOverlay* overlay = dialog->openOver(&window);
        QCoreApplication::processEvents();
        QVERIFY(dialog->width() <= 550);
        QVERIFY(dialog->height() <= 650);
        QVERIFY(dialog->height() > 300);
        QVERIFY(dialog->scrollArea()->verticalScrollBar()->maximum() > 0);  // more than fits
        QVERIFY(unnamedButtons(dialog).isEmpty());
        overlay->close();
    }

    void aClickOutsideOrTheCloseButtonClosesTheDialog_data() {
        QTest::addColumn<bool>("outside");
        QTest::newRow("outside") << true;
        QTest::newRow("close button") << false;
    }
    // A click at the card's centre must not close it. A click at (5, 5) lies on the overlay
    // outside the card, and either that or the close button emits closed exactly once. The overlay
    // then deletes itself, which QTRY_VERIFY waits for through the QPointer.
    void aClickOutsideOrTheCloseButtonClosesTheDialog() {
        QFETCH(bool, outside);
        QWidget window;
        window.resize(1200, 1000);
        window.show();
        auto* dialog = new HelpDialog(QStringLiteral("a@b.test"));
        QPointer<DialogOverlay> overlay = dialog->openOver(&window);
        QSignalSpy closed(overlay.data(), &DialogOverlay::closed);
        // A click inside the card leaves it open.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, dialog->geometry().center());
        QCOMPARE(closed.size(), 0);
        if (outside) {
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            button(dialog, QStringLiteral("Cerrar"))->click();
        }
        QCOMPARE(closed.size(), 1);
        QTRY_VERIFY(overlay.isNull());
    }

    // The links target the backend's terms and privacy pages. After events are processed, the
    // overlay must still exist and be visible even though the opener reported failure for both.
    void legalLinksOpenTheBackendPagesAndLeaveTheDialogOpen() {
        QWidget window;
        window.resize(1200, 1000);
        window.show();
        OpenedUrls opened;
        opened.succeed = false;  // even a failure to open changes nothing
        auto* dialog = new LegalInfoDialog(testAddresses(), opened.opener());
        QPointer<DialogOverlay> overlay = dialog->openOver(&window);
        button(dialog, QStringLiteral("Ver Términos de Servicio Completos"))->click();
        button(dialog, QStringLiteral("Ver Política de Privacidad"))->click();
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("https://api.example.test/terms")),
                                           QUrl(QStringLiteral("https://api.example.test/privacy"))}));
        QCoreApplication::processEvents();
        QVERIFY(!overlay.isNull());
        QVERIFY(overlay->isVisible());
        QVERIFY(showsText(dialog, QStringLiteral("Email: ayuda@example.test")));
        overlay->close();
    }
};

QTEST_MAIN(InfoDialogsTest)
#include "tst_info_dialogs.moc"
