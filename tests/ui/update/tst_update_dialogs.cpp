// The update's dialogs: their texts, their answers, and the progress dialog's
// 100 ms reading of the download state on a manual clock.
#include "core/common/ManualScheduler.h"
#include "core/update/ArtefactDownload.h"
#include "ui/style/DialogOverlay.h"
#include "ui/update/ChangelogDialog.h"
#include "ui/update/UpdateDialogs.h"
#include "ui/update/UpdateErrorDialog.h"
#include "ui/update/UpdateProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

namespace {

// Returns the first push button under root whose accessible name or visible text equals text, or
// nullptr when none matches. Callers that click the result directly rely on the button existing.
QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>()) {
        if (b->accessibleName() == text || b->text() == text) return b;
    }
    return nullptr;
}

// Collects the non-empty texts of the labels under root in the order findChildren yields them. The
// changelog test compares positions in this list to check line order.
QStringList labelTexts(QWidget* root) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) out << l->text();
    }
    return out;
}

}  // namespace

// Runs the dialogs against a manual clock, so timers fire only when a test calls advance and the
// 100 ms reading can be stepped exactly.
class UpdateDialogsTest : public QObject {
    Q_OBJECT

    ManualScheduler clock;
    // A fresh, shown top-level window for each test function, so overlays opened on it can take
    // mouse and key input. cleanup destroys it together with any overlay left open.
    std::unique_ptr<QWidget> window;

private slots:
    void init() {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }
    void cleanup() { window.reset(); }

    // "a quarter" is 512 KB of 2 MB, so progress is 0.25 and the 1000-step bar reads 250. With no
    // declared length the bar keeps its 1000 maximum but the bytes text is empty. When not
    // downloading, the status reads installing and the bar maximum is 0.
    void progressFigures_data() {
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<int>("barMaximum");
        QTest::addColumn<int>("barValue");
        QTest::newRow("a quarter") << true << qint64(512 * 1024) << qint64(2 * 1048576)
                                   << "Descargando actualización..." << QString("512.0 KB / 2.0 MB  •  25%") << 1000
                                   << 250;
        QTest::newRow("no length declared") << true << qint64(700000) << qint64(0) << "Descargando actualización..."
                                            << QString() << 1000 << 0;
        QTest::newRow("installing") << false << qint64(2 * 1048576) << qint64(2 * 1048576) << "Instalando..."
                                    << QString() << 0 << 0;
    }
    void progressFigures() {
        QFETCH(bool, downloading);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, status);
        QFETCH(QString, bytes);
        QFETCH(int, barMaximum);
        QFETCH(int, barValue);
        DownloadState state;
        state.downloading = downloading;
        state.receivedBytes = received;
        state.totalBytes = total;
        // Received over total, or 0 when the total is unknown, which avoids dividing by zero.
        state.progress = total > 0 ? double(received) / double(total) : 0.0;
        UpdateProgressDialog dialog(state, clock);
        QCOMPARE(dialog.statusText(), status);
        QCOMPARE(dialog.bytesText(), bytes);
        QCOMPARE(dialog.bar()->maximum(), barMaximum);
        // With a maximum of 0 the bar's value means nothing, so it is checked only for rows with a
        // real maximum.
        if (barMaximum > 0) QCOMPARE(dialog.bar()->value(), barValue);
        QCOMPARE(dialog.bar()->height(), 8);
        // The progress dialog has no buttons at all.
        QCOMPARE(dialog.findChildren<QPushButton*>().size(), 0);
    }

    // The dialog is given state, and the test changes its fields afterwards while the clock
    // decides when the dialog reads them again.
    void progressIsReadEveryHundredMillisecondsUntilTheDownloadEnds() {
        DownloadState state;
        state.downloading = true;
        state.totalBytes = 1000;
        UpdateDialogs dialogs(clock);
        auto* card = new UpdateProgressDialog(state, clock);
        DialogOverlay::open(window.get(), card, UpdateProgressDialog::kMaxSize)->setDismissible(false);
        // The number of pending timers just after opening serves as the baseline for the check at
        // the end.
        const int timers = clock.pendingCount();

        state.receivedBytes = 500;
        state.progress = 0.5;
        // At 99 ms no reading has happened, so the bar still shows 0; the extra 1 ms reaches the
        // 100 ms tick. 500 of 1000 bytes then reads 500 on the bar and 50%.
        clock.advance(99ms);
        QCOMPARE(card->bar()->value(), 0);
        clock.advance(1ms);
        QCOMPARE(card->bar()->value(), 500);
        QCOMPARE(card->bytesText(), QString("500 B / 1000 B  •  50%"));

        // Once downloading is false, the next tick shows the installing state and schedules no
        // further reading, leaving one timer fewer than the baseline.
        state.downloading = false;
        clock.advance(100ms);
        QCOMPARE(card->statusText(), QString("Instalando..."));
        QCOMPARE(card->bar()->maximum(), 0);
        QCOMPARE(clock.pendingCount(), timers - 1);  // the loop has ended
    }

    void theProgressDialogCannotBeDismissed() {
        DownloadState state;
        state.downloading = true;
        auto* card = new UpdateProgressDialog(state, clock);
        QPointer<DialogOverlay> overlay = DialogOverlay::open(window.get(), card, UpdateProgressDialog::kMaxSize);
        overlay->setDismissible(false);
        // Clicks near the overlay's top-left corner, a point taken to lie outside the card, then
        // presses Escape. processEvents lets any queued close run before the overlay is checked to
        // still exist and be visible.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(overlay, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(overlay && overlay->isVisible());
        overlay->close();
    }

    // Only the "Actualizar ahora" button accepts; the other button, a click outside and Escape all
    // answer false.
    void theUpdateDialogAnswers_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Actualizar ahora") << "Actualizar ahora" << true;
        QTest::newRow("Más tarde") << "Más tarde" << false;
        QTest::newRow("click outside") << "outside" << false;
        QTest::newRow("Escape") << "escape" << false;
    }
    void theUpdateDialogAnswers() {
        QFETCH(QString, action);
        QFETCH(bool, accepted);
        UpdateDialogs dialogs(clock);
        std::optional<bool> answer;
        // The answer is kept in an optional so that "not answered yet" can be told apart from an
        // answer of false.
        dialogs.askToUpdate(window.get(), "0.3.1", [&](bool a) { answer = a; });
        auto* overlay = window->findChild<DialogOverlay*>();
        QVERIFY(overlay);
        const QStringList texts = labelTexts(overlay);
        QVERIFY(texts.contains("Actualización disponible"));
        QVERIFY(texts.contains("Una nueva versión (0.3.1) está disponible."));
        QVERIFY(texts.contains("¿Deseas actualizar ahora? La aplicación se reiniciará automáticamente."));
        if (action == u"outside") {
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        } else if (action == u"escape") {
            QTest::keyClick(overlay, Qt::Key_Escape);
        } else {
            QPushButton* button = buttonNamed(overlay, action);
            QVERIFY(button);
            button->click();
        }
        // QTRY_VERIFY polls while running the event loop, so answers delivered through queued work
        // are still seen.
        QTRY_VERIFY(answer);
        QCOMPARE(*answer, accepted);
    }

    void theErrorDialogShowsTheFailure() {
        UpdateDialogs dialogs(clock);
        dialogs.showError(window.get(), "El servidor dejó de responder durante la descarga.");
        auto* overlay = window->findChild<DialogOverlay*>();
        QVERIFY(overlay);
        QVERIFY(labelTexts(overlay).contains("Error de actualización"));
        // The failure detail follows a fixed lead sentence and a blank line.
        QVERIFY(labelTexts(overlay).contains(
            "No se pudo completar la actualización.\n\nEl servidor dejó de responder durante la descarga."));
        // The guard becomes null once the overlay is deleted, which is how the test sees that
        // "Cerrar" closed the dialog.
        QPointer<DialogOverlay> guard(overlay);
        buttonNamed(overlay, "Cerrar")->click();
        QTRY_VERIFY(!guard);
    }

    void theChangelogListsTheLinesInOrder() {
        UpdateDialogs dialogs(clock);
        bool closed = false;
        dialogs.showChangelog(window.get(), "0.3.1", {"Primera novedad", "Segunda novedad"}, [&] { closed = true; });
        auto* overlay = window->findChild<DialogOverlay*>();
        QVERIFY(overlay);
        const QStringList texts = labelTexts(overlay);
        QVERIFY(texts.contains("¡Actualización instalada!"));
        QVERIFY(texts.contains("Versión 0.3.1"));
        // Order is checked through label positions: the heading must come before the first line,
        // and the first line before the second.
        const qsizetype heading = texts.indexOf("Novedades en esta versión:");
        QVERIFY(heading >= 0);
        QVERIFY(texts.indexOf("Primera novedad") > heading);
        QVERIFY(texts.indexOf("Segunda novedad") > texts.indexOf("Primera novedad"));
        auto* card = overlay->findChild<ChangelogDialog*>();
        // The scroll area is found by its object name, and its width must be capped at 400 or
        // less.
        QVERIFY(card->findChild<QWidget*>("changelogScroll")->maximumWidth() <= 400);
        buttonNamed(overlay, "¡Entendido!")->click();
        QTRY_VERIFY(closed);
    }

    // When the context object is no widget, askToUpdate opens no overlay but still answers, with
    // false.
    void aContextThatIsNoWidgetShowsNothing() {
        UpdateDialogs dialogs(clock);
        QObject notAScreen;
        std::optional<bool> answer;
        dialogs.askToUpdate(&notAScreen, "0.3.1", [&](bool a) { answer = a; });
        QTRY_VERIFY(answer);
        QCOMPARE(*answer, false);
        QVERIFY(!window->findChild<DialogOverlay*>());
    }
};

// QTEST_MAIN supplies main and creates the application object the widgets need.
QTEST_MAIN(UpdateDialogsTest)
#include "tst_update_dialogs.moc"
