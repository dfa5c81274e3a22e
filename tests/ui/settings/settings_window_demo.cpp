// Shows the settings window against a stand-in main window, to look at it, to
// take the README's screenshots and to time its first frame.
//   settings_window_demo               the window, interactive; calls are printed
//   settings_window_demo --shots DIR   one picture per section and dialog, then exits
// With KALEIDRA_REPORT_FIRST_FRAME set it prints "first-frame-ms N" (time since
// main() began) once the window has painted.
// The stand-in main window answers every call; during the microphone test it
// sends "volume_update" with a slowly varying level.
#include "core/common/QtScheduler.h"
#include "core/ipc/WindowChannel.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "core/theme/ThemeService.h"
#include "core/voice/AudioService.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "ui/settings/AudioSettingsSection.h"
#include "ui/settings/DisplaySettingsSection.h"
#include "ui/settings/KeybindSettingsSection.h"
#include "ui/settings/ListSettingsSection.h"
#include "ui/settings/RecorderDialog.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/ThemeDialogs.h"
#include "ui/settings/ThemeSettingsSection.h"
#include "ui/style/DialogOverlay.h"
#include "ui/style/Fonts.h"
#include "ui/style/SnackBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace kaleidra;

namespace {

// Logs every call to stderr and answers it on a later event-loop pass. Three notification methods
// get an empty result and all others get "true". start_mic_test and stop_mic_test also start and
// stop the level timer.
class StandInMainWindow final : public QObject, public WindowChannel {
public:
    StandInMainWindow() {
        // Every 20 ms, about fifty levels a second, a level is sent from two summed sines. At t =
        // 0 that is 0.45; the terms range from 0.0 to 0.9, and the clamp keeps the value within 0
        // to 1.
        tone_.setInterval(20);
        QObject::connect(&tone_, &QTimer::timeout, this, [this] {
            const double t = clock_.elapsed() / 1000.0;
            sendLevel(std::clamp(0.45 + 0.35 * std::sin(t * 2.1) + 0.1 * std::sin(t * 13.0), 0.0, 1.0));
        });
    }
    WindowId windowId() const override { return 1; }
    void setMethodHandler(MethodHandler handler) override { handler_ = std::move(handler); }
    void invokeMethod(WindowId, const QString& method, const QString& argument, QObject* context,
                      ResultCallback done) override {
        std::fprintf(stderr, "call: %s %s\n", qPrintable(method), qPrintable(argument));
        std::optional<QString> result;
        if (method == QLatin1String("start_mic_test")) {
            startTone();
            result = QStringLiteral("true");
        } else if (method == QLatin1String("stop_mic_test")) {
            tone_.stop();
            result = QStringLiteral("true");
        } else if (method != QLatin1String("theme_changed") && method != QLatin1String("settings_changed") &&
                   method != QLatin1String("audio_device_changed")) {
            result = QStringLiteral("true");
        }
        // A singleShot of 0 delays the answer to the next loop pass. The guard drops it if a given
        // context was destroyed in the meantime; with no context the answer is always delivered.
        QPointer<QObject> guard(context);
        const bool bound = context != nullptr;
        QTimer::singleShot(0, this, [guard, bound, done = std::move(done), result] {
            if (!bound || guard) done({result, std::nullopt});
        });
    }
    void sendLevel(double level) {
        // Does nothing until the settings window has set a handler; the reply is ignored.
        if (handler_) handler_(QStringLiteral("volume_update"), QString::number(level), kMainWindowId, [](auto) {});
    }

private:
    void startTone() {
        // Returning early while the timer runs keeps clock_ from restarting, so the waveform does
        // not jump back to t = 0.
        if (tone_.isActive()) return;
        clock_.start();
        tone_.start();
    }

    MethodHandler handler_;
    QTimer tone_;
    QElapsedTimer clock_;
};

// An event filter that prints the elapsed time on the first Paint only, then never again.
class FirstFrame final : public QObject {
public:
    explicit FirstFrame(const QElapsedTimer& since) : since_(since) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            std::fprintf(stderr, "first-frame-ms %lld\n", static_cast<long long>(since_.elapsed()));
            std::fflush(stderr);
        }
        // Forwards to the base filter, so the paint is not consumed.
        return QObject::eventFilter(watched, event);
    }

private:
    // Held by reference: the timer in main outlives this filter.
    const QElapsedTimer& since_;
    bool reported_ = false;
};

// Processes events for ms milliseconds of real time, spending at most 10 ms in each call.
void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets layout and animations settle for 400 ms before grabbing, then prints the saved file's path
// on stdout.
void shoot(QWidget& window, const QString& dir, const char* name) {
    pump(400);
    const QString path = dir + QStringLiteral("/settings-") + QLatin1String(name) + QStringLiteral(".png");
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

MediaDevice device(const char* id, const char* label, const char* kind) {
    return {QString::fromUtf8(id), QString::fromUtf8(label), QString::fromUtf8(kind), false};
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Fonts::applyToApplication();
    const QStringList args = QCoreApplication::arguments();
    // indexOf gives -1 when the flag is absent, and index 0 is the program itself. So shots is set
    // only when "--shots" appears later and is followed by a value.
    const int shotsAt = int(args.indexOf(QStringLiteral("--shots")));
    const QString shots = shotsAt > 0 && shotsAt + 1 < args.size() ? args[shotsAt + 1] : QString();

    QtScheduler scheduler;
    MemoryPreferencesStore store;
    // Seeds the store with a custom action, a custom theme and a custom keybind so these sections
    // have content to show.
    store.setString(QString(prefkeys::kCustomDoActions), QStringLiteral("[\"se escucharía ruido\"]"));
    store.setStringList(QString(prefkeys::kCustomThemesJson),
                        {QStringLiteral("{\"id\":\"sierrazul_noche\",\"name\":\"Sierrazul Noche\",\"colors\":"
                                        "{\"background\":\"#0E1A2B\",\"surface\":\"#16263D\",\"primary\":\"#29B6F6\"}}")});
    store.setString(QString(prefkeys::kCustomKeybinds),
                    QStringLiteral("{\"hide\":{\"identifier\":\"5b8f0c9e-3f0e-4a57-9d53-8b8f3d3c2a11\",\"key\":"
                                   "{\"keyId\":104},\"modifiers\":[\"control\",\"shift\"],\"scope\":\"system\"}}"));
    SettingsService settings(&store);
    ThemeService themes(&store, scheduler);
    FakeAudioSystem audioSystem;
    audioSystem.enumeration.devices = {
        device("alsa_input.usb-Blue_Yeti", "Micrófono (Blue Yeti Stereo Microphone) - USB Audio", "audioinput"),
        device("alsa_input.pci-0000_00_1f.3.analog-stereo", "Micrófono interno", "audioinput"),
        device("alsa_output.usb-HyperX_Cloud", "Auriculares (HyperX Cloud II)", "audiooutput"),
        device("alsa_output.pci-0000_00_1f.3.hdmi-stereo", "Altavoces HDMI (monitor)", "audiooutput")};
    AudioService audio(&audioSystem);
    KeybindService keybinds(settings, nullptr);
    StandInMainWindow mainWindow;

    SettingsWindow window({mainWindow, settings, themes, audio, keybinds, scheduler}, SettingsWindowInput{});
    window.setWindowTitle(QStringLiteral("Configuración - Overlay"));
    FirstFrame firstFrame(sinceStart);
    // The filter is only installed when the variable is set, so normal runs print nothing.
    if (qEnvironmentVariableIsSet("KALEIDRA_REPORT_FIRST_FRAME")) window.installEventFilter(&firstFrame);
    window.show();
    // Without a pictures folder, the window runs interactively until closed.
    if (shots.isEmpty()) return app.exec();

    QDir().mkpath(shots);
    // A fixed size makes every picture the same dimensions.
    window.resize(SettingsWindow::kSize);
    pump(300);
    shoot(window, shots, "appearance");
    window.meSection()->field()->setText(QStringLiteral("saca su placa"));
    window.scrollTo(window.meSection());
    shoot(window, shots, "actions");
    window.state().toggleMicTest();
    window.scrollTo(window.audioSection());
    pump(1500);
    shoot(window, shots, "audio");
    window.state().toggleMicTest();
    window.scrollTo(window.displaySection());
    shoot(window, shots, "display-shortcuts");

    // The recorder's callback does nothing, so nothing is saved from the demo.
    DialogOverlay* recorder = RecorderDialog::open(&window, [](const HotkeyRecord&) {});
    shoot(window, shots, "recorder-dialog");
    // F5 without a modifier: the dialog asks for one.
    if (auto* box = recorder->findChild<KeyListenerBox*>()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    }
    shoot(window, shots, "recorder-error");
    recorder->close();
    window.scrollTo(window.themeSection());
    DialogOverlay* import = openThemeImport(&window, [](const QString&) {});
    shoot(window, shots, "import-dialog");
    import->close();
    DialogOverlay* remove = openThemeDeletion(&window, QStringLiteral("Sierrazul Noche"), [] {});
    shoot(window, shots, "delete-dialog");
    remove->close();
    // Switches theme and shows a notice so the last picture has both the new colours and a snack
    // bar.
    themes.setTheme(QStringLiteral("sunset_boulevard"));
    window.notices()->showMessage(QStringLiteral("Tema importado correctamente"));
    pump(400);
    shoot(window, shots, "theme-sunset");
    // Held on screen with the test running, for a picture taken from the X server itself.
    if (const int hold = qEnvironmentVariableIntValue("KALEIDRA_DEMO_HOLD"); hold > 0) {
        window.scrollTo(window.audioSection());
        window.state().toggleMicTest();
        pump(800);
        std::printf("holding\n");
        std::fflush(stdout);
        pump(hold);
    }
    // Returns without app.exec(), so the shots mode ends once the pictures are taken.
    return 0;
}
