/*
 * Tests WindowLook, which applies the ThemeService's colours to a widget tree as a palette. Theme
 * changes are blended over about 200ms on a ManualScheduler, so each test steps time by hand and
 * samples the palette partway through and after the blend. The tests check that the widget tree
 * itself is left untouched and that shared widgets follow the change. They also check that a
 * change during a blend starts from the colours on screen, and that a theme missing a colour gets
 * a fallback.
 */
#include "core/common/ManualScheduler.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/theme/ThemeService.h"
#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"
#include "ui/style/RoundedPanel.h"
#include "ui/style/WindowLook.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

using namespace kaleidra;

class WindowLookTest : public QObject {
    Q_OBJECT

    static QColor windowColor(const QWidget& w) { return w.palette().color(QPalette::Window); }

private slots:
    void themeChangeBlendsOver200msAndKeepsTheScreen() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService themes(&store, scheduler);
        // The theme service is initialised before WindowLook is built, so the look starts from a
        // current theme.
        themes.initialize();

        QWidget root;
        auto* screen = new QLabel(QStringLiteral("pantalla"), &root);
        (new QVBoxLayout(&root))->addWidget(screen);
        WindowLook look(themes, scheduler, &root);
        // The first palette is applied at construction, with no blend.
        QCOMPARE(windowColor(*screen), QColor::fromRgba(0xFF1A1A1A));
        QCOMPARE(screen->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFFFFFFF));

        themes.setTheme(QStringLiteral("torch"));  // white background, black text
        QVERIFY(look.inTransition());
        // At 96ms the blend is partway, so the red channel lies strictly between the old and the
        // new value.
        scheduler.advance(std::chrono::milliseconds(96));
        const QColor middle = windowColor(*screen);
        QVERIFY2(middle.red() > 0x1A && middle.red() < 0xFF, qPrintable(middle.name()));

        // 96ms plus 120ms is past the blend, so the final colours are in place and no timer
        // remains.
        scheduler.advance(std::chrono::milliseconds(120));
        QVERIFY(!look.inTransition());
        QCOMPARE(windowColor(*screen), QColor::fromRgba(0xFFFFFFFF));
        QCOMPARE(screen->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF000000));
        QCOMPARE(screen->palette().color(QPalette::Highlight), QColor::fromRgba(0xFFFF3D00));
        // The look only changes palettes; the layout still holds the same label.
        QCOMPARE(root.layout()->itemAt(0)->widget(), screen);
        QCOMPARE(scheduler.pendingCount(), 0);  // no timer left once done
    }

    // A style sheet anywhere on the way would cut the theme off: buttons, labels
    // and panels must follow a change like the root does.
    void themeChangesReachTheSharedWidgets() {
        ManualScheduler scheduler;
        // No preferences store is given here; the service is still initialised and used.
        ThemeService themes(nullptr, scheduler);
        themes.initialize();
        QWidget root;
        auto* panel = new RoundedPanel(&root);
        auto* button = Button::filled(QStringLiteral("Entrar"), Icon::Login, panel);
        // A themed label takes its text colour from the given palette role, while makeLabel fixes
        // the colour to red.
        auto* label = makeThemedLabel(QStringLiteral("Hola"), 10, QFont::Normal, QPalette::PlaceholderText, panel);
        auto* fixed = makeLabel(QStringLiteral("Fijo"), 10, QFont::Normal, Qt::red, panel);
        WindowLook look(themes, scheduler, &root);
        themes.setTheme(QStringLiteral("forest_adventure"));
        scheduler.advance(std::chrono::milliseconds(250));
        QCOMPARE(button->palette().color(QPalette::Highlight), QColor::fromRgba(0xFF81C784));
        QCOMPARE(label->palette().color(QPalette::PlaceholderText), QColor::fromRgba(0xFFA5D6A7));
        QCOMPARE(panel->palette().color(QPalette::Window), QColor::fromRgba(0xFF1B2E1B));
        // A label with its own colour keeps it, and still takes the rest from the theme.
        QCOMPARE(fixed->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(fixed->palette().color(QPalette::Window), QColor::fromRgba(0xFF1B2E1B));
    }

    void aChangeDuringABlendStartsFromWhatIsShown() {
        ManualScheduler scheduler;
        ThemeService themes(nullptr, scheduler);
        themes.initialize();
        QWidget root;
        WindowLook look(themes, scheduler, &root);

        // The first blend is stopped partway, at 96ms, before the second theme is picked.
        themes.setTheme(QStringLiteral("torch"));
        scheduler.advance(std::chrono::milliseconds(96));
        const QColor shown = windowColor(root);
        themes.setTheme(QStringLiteral("midnight_void"));
        QCOMPARE(windowColor(root), shown);  // no jump
        // 199ms after the second change the look is still blending, so the blend restarted at that
        // change.
        scheduler.advance(std::chrono::milliseconds(199));
        QVERIFY(look.inTransition());
        // 219ms after the second change it has finished, and the shown colours equal the new
        // theme's.
        scheduler.advance(std::chrono::milliseconds(20));
        QCOMPARE(windowColor(root), QColor::fromRgba(0xFF000000));
        QCOMPARE(look.shown(), ThemeColors::of(themes.currentTheme()));
    }

    void aThemeWithoutSurfaceUsesTheFallback() {
        ManualScheduler scheduler;
        MemoryPreferencesStore store;
        ThemeService themes(&store, scheduler);
        themes.initialize();
        // The imported theme defines only a background colour.
        QVERIFY(themes.importTheme(QStringLiteral(R"({"id":"nosurface","name":"N","colors":{"background":"#102030"}})")).ok);
        QWidget root;
        WindowLook look(themes, scheduler, &root);
        // The missing surface colour falls back to a fixed value for Base, while Window takes the
        // theme's background.
        QCOMPARE(root.palette().color(QPalette::Base), QColor::fromRgba(0xFF2A2A2A));
        QCOMPARE(root.palette().color(QPalette::Window), QColor::fromRgba(0xFF102030));
    }
};

QTEST_MAIN(WindowLookTest)
#include "tst_window_look.moc"
