#pragma once

#include "core/ipc/WindowChannel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

class KeybindService;
class MicTestSession;
class SettingsChangedNotifier;
class SelfTestProgress;
class SettingsService;
class ThemeService;

// The main window's answers to the settings window's commands ("theme_changed",
// "settings_changed", "audio_device_changed", "start_mic_test", "stop_mic_test",
// "emergency_audio_reset", "test_audio_format", "update_keybind", "voice_settings_changed",
// "start_connection_test"). Every failure is
// logged and answered ("false", or none for the commands without a result); none
// leaves the handler. Unknown commands are answered with none.
class MainWindowCommandHandler : public QObject {
    Q_OBJECT
public:
    struct Services {
        WindowChannel& channel;
        ThemeService& themes;
        SettingsService& settings;
        SettingsChangedNotifier& settingsChanged;
        MicTestSession& micTests;
        KeybindService& keybinds;
        // The voice service's reset to the system's devices; `done` gets an error or nothing.
        std::function<void(std::function<void(std::optional<QString> error)> done)> emergencyAudioReset;
        // The voice service's device diagnostics (its report goes to the log).
        std::function<void(std::function<void()> done)> runDeviceDiagnostics;
        // Makes the connection check, once, as a child of `parent` (none: no check here).
        std::function<SelfTestProgress*(QObject* parent)> makeConnectionTest = {};
    };

    explicit MainWindowCommandHandler(Services services, QObject* parent = nullptr);
    ~MainWindowCommandHandler() override;

    // Becomes the channel's method handler.
    void install();
    void handle(const QString& method, const QString& argument, WindowId caller, WindowChannel::Reply reply);

private:
    void themeChanged(const QString& argument);
    void settingsChanged(const QString& argument);
    void audioDeviceChanged(const QString& argument);
    QString startMicTest(const QString& argument, WindowId caller);
    QString stopMicTest();
    void emergencyAudioReset(WindowChannel::Reply reply);
    void testAudioFormat(WindowChannel::Reply reply);
    QString updateKeybind();
    void voiceSettingsChanged(const QString& argument);
    QString startConnectionTest(WindowId caller);
    void sendTestProgress();
    bool sendLevel(quint64 test, const QString& level);

    Services services_;
    // The window that started the running microphone test; each start counts up,
    // so levels of an earlier test never stop a later one.
    std::optional<WindowId> micCaller_;
    quint64 micTest_ = 0;
    // The connection check and the window that asked for the run in progress.
    QPointer<SelfTestProgress> connectionTest_;
    std::optional<WindowId> testCaller_;
};

}  // namespace kaleidra
