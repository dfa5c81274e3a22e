/*
 * Tests SettingsWindow end to end through a Rig. The Rig wires real settings, theme, audio and
 * keybind services to an in-memory store, a fake audio system and a ManualScheduler. Calls the
 * window makes toward the main window land in a RecordingWindowChannel, which the tests also use
 * to answer those calls and to push calls in. Each test opens a fresh window, acts on its controls
 * by accessible name or through the section accessors, drains queued work and advances the clock
 * where timing matters. It then checks the labels, the stored preferences and the channel traffic.
 */
#include "EventLoopDrain.h"
#include "settings/RecordingWindowChannel.h"

#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "core/theme/BuiltInThemes.h"
#include "core/theme/ThemeService.h"
#include "core/voice/AudioService.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "core/settingswindow/RemoteSelfTest.h"
#include "ui/settings/AudioSettingsSection.h"
#include "ui/settings/ConnectionTestSection.h"
#include "ui/settings/KeybindRecorder.h"
#include "ui/settings/LevelMeterBar.h"
#include "ui/settings/ListSettingsSection.h"
#include "ui/settings/KeybindSettingsSection.h"
#include "ui/settings/RecorderDialog.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/ShortcutSupportNotice.h"
#include "ui/settings/ThemeSettingsSection.h"
#include "ui/style/Buttons.h"
#include "ui/style/SnackBar.h"
#include "ui/style/WindowLook.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;

namespace {

// Owns every service the window needs; the members are declared in dependency order, so each one
// is built after the ones it takes.
struct Rig {
    ManualScheduler scheduler;
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    ThemeService themes{&store, scheduler};
    FakeAudioSystem audioSystem;
    AudioService audio{&audioSystem};
    KeybindService keybinds{settings, nullptr};
    RecordingWindowChannel channel;
    std::unique_ptr<SettingsWindow> window;

    // Seeds the /do actions with an empty JSON list, so the window opens showing the "no actions"
    // placeholder.
    Rig() { store.setString(QString(prefkeys::kCustomDoActions), QStringLiteral("[]")); }
    void open(bool shortcutsSupported = true, bool withLists = true) {
        // Two microphones and one output; the section headers show these counts, as in "Micrófono
        // (2)".
        SettingsWindowInput input{QList<AudioDevice>{{QStringLiteral("m1"), QStringLiteral("Micro USB"), 2},
                                                     {QStringLiteral("m2"), QStringLiteral("Micro interno"), 2}},
                                  QList<AudioDevice>{{QStringLiteral("s1"), QStringLiteral("Auriculares"), 2}},
                                  std::nullopt, std::nullopt, shortcutsSupported};
        // Withholding both lists makes the window enumerate devices itself through the audio
        // service.
        if (!withLists) input.inputDevices.reset(), input.outputDevices.reset();
        window = std::make_unique<SettingsWindow>(
            SettingsWindowServices{channel, settings, themes, audio, keybinds, scheduler}, input);
        window->show();
        // Drains after showing so that work queued during construction has settled before any test
        // looks at the window.
        drain();
    }
    void drain() { drainUntilIdle(&scheduler); }
    template <typename T>
    T* named(const QString& accessibleName) const {
        for (T* w : window->findChildren<T*>()) {
            if (w->isVisibleTo(window.get()) && w->accessibleName() == accessibleName) return w;
        }
        return nullptr;
    }
    // Collects the text of every label that would be visible inside the window, in findChildren
    // order.
    QStringList labels() const {
        QStringList out;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window.get())) out << label->text();
        }
        return out;
    }
};

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        // Keeps log output off stderr and sends the log file into the per-run temporary directory.
        Logger::setPrintToStderr(false);
        Logger::setLogFilePath(dir_.filePath(QStringLiteral("logs.txt")));
    }

    void sectionsShowTheirTextsAndEveryControlIsNamed() {
        Rig rig;
        rig.open();
        const QStringList labels = rig.labels();
        for (const char* text :
             {"Configuración", "Apariencia", "Classic Dark", "Deep Space", "Acciones /me", "se levanta", "Acciones /do",
              "No hay acciones configuradas", "Audio", "Micrófono (2)", "Auriculares / Salida (1)", "Nivel de entrada",
              "0%", "Solución de problemas", "Pantalla", "Modo Multi-Monitor Activo", "Atajos de Teclado (Globales)",
              "Mutear/Desmutear Micrófono", "Salir de la Escena", "Bloquear/Desbloquear Escena",
              "Ocultar/Mostrar Overlay", "Pulsar para hablar (mantener)", "Configurar", "Modo de voz", "Conexión"}) {
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
        }
        // With devices supplied and no mic test running, neither the empty-device message nor the
        // test hint may show.
        QVERIFY(!labels.contains(QStringLiteral("No se encontraron micrófonos. Conecta uno y reinicia.")));
        QVERIFY(!labels.contains(QStringLiteral("Habla por el micrófono. Deberías escucharte en los auriculares.")));
        for (const char* name : {"Importar Tema (JSON)", "Nueva acción /me...", "Nueva acción /do...", "Micrófono",
                                 "Auriculares / Salida", "Probar Audio", "Diagnóstico", "Restablecer", "Modo de voz",
                                 "Margen al soltar", "Comprobar conexión", "Copiar informe"}) {
            QVERIFY2(rig.named<QWidget>(QString::fromUtf8(name)), name);
        }
        QCOMPARE(rig.named<QComboBox>(QStringLiteral("Micrófono"))->currentText(), QStringLiteral("Micro USB"));
        // Only the built-in themes: nothing to delete.
        QCOMPARE(rig.window->themeSection()->rows().size(), BuiltInThemes::all().size());
        QVERIFY(!rig.named<QWidget>(QStringLiteral("Eliminar tema")));
        // Every visible button, combo box or line edit needs an accessible name; on failure the
        // message names the control's class and its parent's class.
        for (QWidget* control : rig.window->findChildren<QWidget*>()) {
            const bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                                     qobject_cast<QLineEdit*>(control);
            if (interactive && control->isVisibleTo(rig.window.get())) {
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(QString::fromLatin1(control->metaObject()->className()) + " in " + control->parentWidget()->metaObject()->className()));
            }
        }
    }

    void opensInTheStoredThemeAndBlendsToANewOne() {
        Rig rig;
        // The stored theme is set before opening, so the window starts in it directly rather than
        // blending into it.
        rig.store.setString(QString(prefkeys::kSelectedThemeId), QStringLiteral("torch"));
        rig.open();
        QVERIFY(!rig.window->look()->inTransition());
        QCOMPARE(rig.window->palette().color(QPalette::Window), QColor(0xFFFFFFFF));
        // Opening alone must send nothing to the main window.
        QVERIFY(rig.channel.calls.isEmpty());
        rig.window->themeSection()->rows().at(3)->click();  // "Neon Cyberpunk"
        QVERIFY(rig.window->look()->inTransition());
        // Picking a row immediately tells the main window the new theme id, before the blend ends.
        QCOMPARE(rig.channel.lines(), QStringList{QStringLiteral("theme_changed neon_cyberpunk")});
        // 250ms is past the whole blend, so the new palette is fully applied afterwards.
        rig.scheduler.advance(std::chrono::milliseconds(250));
        QVERIFY(!rig.window->look()->inTransition());
        QCOMPARE(rig.window->palette().color(QPalette::Window), QColor(0xFF050510));
        QVERIFY(rig.window->themeSection()->rows().at(3)->isCurrent());
    }

    void levelAndTestButtonFollowTheState() {
        Rig rig;
        rig.open();
        AudioSettingsSection* audio = rig.window->audioSection();
        // Simulates the main window pushing a level of 0.31; the percentage text changes at once
        // while the bar slides towards it.
        rig.channel.callIn(QStringLiteral("volume_update"), QStringLiteral("0.31"));
        QCOMPARE(audio->levelText(), QStringLiteral("31%"));
        rig.scheduler.advance(std::chrono::milliseconds(80));
        QCOMPARE(audio->meter()->shownFraction(), 0.31);
        QVERIFY(!audio->meter()->sliding());  // no timer left once the bar stands still

        // Scripts the channel to answer "true" to start_mic_test, which is what switches the
        // button to its stop state.
        rig.channel.outcomes[QStringLiteral("start_mic_test")] = RecordingWindowChannel::result(QStringLiteral("true"));
        QTest::mouseClick(rig.named<QWidget>(QStringLiteral("Probar Audio")), Qt::LeftButton);
        rig.drain();
        QVERIFY(rig.named<QWidget>(QStringLiteral("Detener prueba")));
        QVERIFY(rig.labels().contains(QStringLiteral("Habla por el micrófono. Deberías escucharte en los auriculares.")));
        QCOMPARE(rig.channel.methods(), QStringList{QStringLiteral("start_mic_test")});
    }

    void addingAnActionFromTheField() {
        Rig rig;
        rig.open();
        auto* field = rig.named<QLineEdit>(QStringLiteral("Nueva acción /do..."));
        // Typed with surrounding spaces; the label checked below shows that the stored action is
        // trimmed.
        QTest::keyClicks(field, QStringLiteral(" huele a gasolina "));
        QTest::keyClick(field, Qt::Key_Return);
        rig.drain();
        // The field is cleared once the action is added.
        QCOMPARE(field->text(), QString());
        QVERIFY(rig.labels().contains(QStringLiteral("huele a gasolina")));
        QVERIFY(!rig.labels().contains(QStringLiteral("No hay acciones configuradas")));
        // The list's box grew to hold the new row (the row's remove button is 32 high).
        QVERIFY(rig.window->doSection()->findChild<QScrollArea*>()->height() >= 32);
        // Adding one action sends exactly one settings_changed call.
        QCOMPARE(rig.channel.methods(), QStringList{QStringLiteral("settings_changed")});
        QList<Button*> removes;
        // Counts the remove buttons by accessible name to prove exactly one row exists.
        for (Button* b : rig.window->doSection()->findChildren<Button*>()) {
            if (b->accessibleName() == QStringLiteral("Eliminar acción")) removes << b;
        }
        QCOMPARE(removes.size(), 1);
        QTest::mouseClick(removes.first(), Qt::LeftButton);
        rig.drain();
        QVERIFY(rig.labels().contains(QStringLiteral("No hay acciones configuradas")));
    }

    // Runs the recording test once for the "hide" action and once for "ptt".
    void recordingAndClearingAShortcut_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("hide") << "hide";
        QTest::newRow("push-to-talk") << "ptt";
    }
    void recordingAndClearingAShortcut() {
        QFETCH(QString, action);
        Rig rig;
        rig.open();
        KeybindRecorder* recorder = rig.window->keybindSection()->recorder(action);
        QVERIFY(recorder);
        QTest::mouseClick(recorder, Qt::LeftButton, {}, QPoint(10, 10));
        rig.drain();
        auto* box = rig.window->findChild<KeyListenerBox*>();
        QVERIFY(box);
        // A lone modifier press raises no error; the box keeps waiting for a main key.
        QTest::keyPress(box, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(box->error(), std::optional<QString>());
        // A main key without any modifier is refused with an error, and the box stays open.
        QTest::keyPress(box, Qt::Key_F5);
        QCOMPARE(box->error(), std::optional<QString>(QStringLiteral("¡Se requiere al menos un modificador (Ctrl, Alt, Shift)!")));
        // Shift plus F5 is accepted: the box closes, the recorder shows the combination, one
        // update_keybind goes out and the binding is stored.
        QTest::keyPress(box, Qt::Key_F5, Qt::ShiftModifier);
        rig.drain();
        QVERIFY(!rig.window->findChild<KeyListenerBox*>());
        QCOMPARE(recorder->shownText(), QStringLiteral("Shift + F5"));
        QCOMPARE(rig.channel.methods(), QStringList{QStringLiteral("update_keybind")});
        QVERIFY(rig.settings.getKeybinds().record(action).has_value());

        // Clearing puts the placeholder text back and removes the action from the stored keybinds.
        QTest::mouseClick(recorder->clearButton(), Qt::LeftButton);
        rig.drain();
        QCOMPARE(recorder->shownText(), QStringLiteral("Configurar"));
        QVERIFY(!rig.settings.getKeybinds().contains(action));
    }

    // Escape alone leaves the recorder without recording: the keyboard is never stuck there.
    void escapeLeavesTheRecorder() {
        Rig rig;
        rig.open();
        KeybindRecorder* recorder = rig.window->keybindSection()->recorder(QStringLiteral("ptt"));
        // The recorder is opened with Space on the focused widget, so the whole path works from
        // the keyboard.
        recorder->setFocus();
        QTest::keyClick(recorder, Qt::Key_Space);
        rig.drain();
        auto* box = rig.window->findChild<KeyListenerBox*>();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Escape);
        rig.drain();
        QVERIFY(!rig.window->findChild<KeyListenerBox*>());
        // Focus goes back to the recorder, and nothing is sent or stored.
        QCOMPARE(rig.window->focusWidget(), static_cast<QWidget*>(recorder));
        QVERIFY(rig.channel.calls.isEmpty());
        QCOMPARE(recorder->shownText(), QStringLiteral("Configurar"));
    }

    // The global-shortcuts notice shows only where the main window's desktop has none.
    void shortcutNoticeFollowsTheMainWindowsDesktop_data() {
        QTest::addColumn<bool>("supported");
        // One row runs with shortcut support and one without.
        QTest::newRow("X11 or portal") << true;
        QTest::newRow("neither") << false;
    }
    void shortcutNoticeFollowsTheMainWindowsDesktop() {
        QFETCH(bool, supported);
        Rig rig;
        rig.open(supported);
        // The notice must be visible exactly when shortcuts are unsupported, and its text is among
        // the visible labels only then.
        QCOMPARE(rig.window->keybindSection()->notice()->isVisibleTo(rig.window.get()), !supported);
        QCOMPARE(rig.labels().contains(ShortcutSupportNotice::text()), !supported);
    }

    // Devices read by the window itself: a note while reading, a plain reason when the
    // sound server stays silent, and the lists once they come after all.
    void deviceNotesWhileReading() {
        Rig rig;
        // The fake keeps enumeration answers back until answerHeld, so the window stays in its
        // reading state.
        rig.audioSystem.holdEnumerations = true;
        rig.audioSystem.enumeration.devices = {{QStringLiteral("m1"), QStringLiteral("Micro USB"), "audioinput"}};
        rig.open(true, false);
        AudioSettingsSection* audio = rig.window->findChild<AudioSettingsSection*>();
        QVERIFY(audio);
        QCOMPARE(audio->deviceNote(), QStringLiteral("Buscando dispositivos de audio…"));
        // Advancing by the window's read limit replaces the searching note with a reason that
        // names the failure.
        rig.scheduler.advance(SettingsWindowState::kDeviceReadLimit);
        rig.drain();
        QVERIFY2(audio->deviceNote().startsWith(QStringLiteral("No se pueden leer los dispositivos de audio")),
                 qPrintable(audio->deviceNote()));
        // Releasing the held answer delivers one input device late; the note clears and the list
        // appears with a count of one.
        rig.audioSystem.answerHeld();
        rig.drain();
        QCOMPARE(audio->deviceNote(), QString());
        QVERIFY(rig.labels().contains(QStringLiteral("Micrófono (1)")));
    }

    // The voice mode and the tail are chosen with the keyboard, stored, and sent on.
    void voiceModeAndTailWithTheKeyboard() {
        Rig rig;
        rig.open();
        // Both controls are found by accessible name, then driven only with key presses.
        auto* mode = rig.named<QComboBox>(QStringLiteral("Modo de voz"));
        auto* tail = rig.named<QSpinBox>(QStringLiteral("Margen al soltar"));
        QVERIFY(mode && tail);
        QCOMPARE(mode->currentText(), QStringLiteral("Voz abierta"));
        QCOMPARE(tail->value(), 250);
        QTest::keyClick(mode, Qt::Key_Down);
        // One Up step takes the tail from 250 to 300, which the stored value below confirms.
        QTest::keyClick(tail, Qt::Key_Up);
        rig.drain();
        QCOMPARE(mode->currentText(), QStringLiteral("Pulsar para hablar"));
        QCOMPARE(rig.settings.getVoiceMode(), VoiceMode::PushToTalk);
        QCOMPARE(rig.settings.getPushToTalkTailMs(), 300.0);
        // Each of the two changes sends its own voice_settings_changed call.
        QCOMPARE(rig.channel.methods(), (QStringList{"voice_settings_changed", "voice_settings_changed"}));
    }

    // "Comprobar conexión" asks the main window; its lines and verdict show here,
    // and the report goes to the clipboard with one click.
    void connectionCheckRunsInTheMainWindow() {
        Rig rig;
        // The channel answers "true" to start_connection_test, so the section treats the run as
        // started in the main window.
        rig.channel.outcomes[QStringLiteral("start_connection_test")] = RecordingWindowChannel::result("true");
        rig.open();
        ConnectionTestSection* section = rig.window->connectionSection();
        QVERIFY(!section->copyButton()->isEnabled());
        QTest::mouseClick(section->runButton(), Qt::LeftButton);
        rig.drain();
        QCOMPARE(rig.channel.methods(), QStringList{"start_connection_test"});
        // The run button stays disabled until the main window reports that the run has finished.
        QVERIFY(!section->runButton()->isEnabled());
        // Simulates the main window's progress push: one failed line, running false, and a verdict
        // and report text that the section shows and copies as they are.
        rig.channel.callIn(QStringLiteral("connection_test_progress"),
                           QString::fromUtf8(R"({"lines":[{"title":"Servidor de voz accesible","state":"failed",)"
                                             R"("detail":"127.0.0.1:1: conexión rechazada","tookMs":4}],"running":false,)"
                                             R"("finished":true,"allPassed":false,"verdict":"Falla: Servidor de voz accesible.",)"
                                             R"("report":"Comprobación de conexión\nResultado: Falla"})"));
        rig.drain();
        // A failed line is drawn as the cross mark, the title, then the detail after a colon.
        QCOMPARE(section->shownLines(), QStringList{"✘ Servidor de voz accesible: 127.0.0.1:1: conexión rechazada"});
        QCOMPARE(section->verdictLabel()->text(), QStringLiteral("Falla: Servidor de voz accesible."));
        QVERIFY(section->runButton()->isEnabled());
        QTest::mouseClick(section->copyButton(), Qt::LeftButton);
        // The clipboard receives the report string from the pushed JSON unchanged.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Comprobación de conexión\nResultado: Falla"));
    }

    void importingATheme_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("notice");
        // A valid theme is reported as imported; a theme reusing a built-in id is refused, and the
        // error text comes from the theme service.
        QTest::newRow("good") << QStringLiteral("{\"id\":\"mio\",\"name\":\"Mío\",\"colors\":{\"primary\":\"#00FF00\"}}")
                              << QStringLiteral("Tema importado correctamente");
        QTest::newRow("built-in id") << QStringLiteral("{\"id\":\"torch\",\"name\":\"X\"}")
                                     << QStringLiteral("Error al importar: Invalid theme JSON: Cannot overwrite built-in theme torch");
    }
    void importingATheme() {
        QFETCH(QString, json);
        QFETCH(QString, notice);
        Rig rig;
        rig.open();
        QTest::mouseClick(rig.named<QWidget>(QStringLiteral("Importar Tema (JSON)")), Qt::LeftButton);
        auto* field = rig.window->findChild<QPlainTextEdit*>();
        QVERIFY(field);
        field->setPlainText(json);
        // Confirming closes the import dialog, which is why no text editor is found afterwards.
        QTest::mouseClick(rig.named<QWidget>(QStringLiteral("Importar")), Qt::LeftButton);
        rig.drain();
        QVERIFY(!rig.window->findChild<QPlainTextEdit*>());
        QCOMPARE(rig.window->notices()->text(), notice);
        // After 4000ms on the manual clock the notice has cleared itself.
        rig.scheduler.advance(std::chrono::milliseconds(4000));
        QCOMPARE(rig.window->notices()->text(), QString());
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
