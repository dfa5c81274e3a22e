#pragma once

#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/ipc/WindowChannel.h"
#include "core/settings/SettingsService.h"
#include "core/voice/AudioDevice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kaleidra {

class AudioService;
class KeybindService;
class RemoteSelfTest;
class ThemeService;

// What the main window hands the settings window when it opens it.
struct SettingsWindowInput {
    std::optional<QList<AudioInputDevice>> inputDevices;
    std::optional<QList<AudioOutputDevice>> outputDevices;
    std::optional<QString> savedInputId;
    std::optional<QString> savedOutputId;
    // False where the main window's desktop delivers no global shortcuts.
    bool shortcutsSupported = true;
};

enum class ActionList { Me, Do };

// The settings window's state and everything it does that needs no widget: the
// /me and /do lists, the device choice, the microphone test, the audio reset and
// the theme, each change announced to the main window over the channel. A failed
// call is logged and the window stays usable; nothing is thrown.
class SettingsWindowState : public QObject {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kResetPause{500};
    // How long the window waits for its own device reading before it says it cannot
    // read them (the lists still show up if they come later).
    static constexpr Scheduler::Duration kDeviceReadLimit{5000};
    enum class DeviceStatus { Listed, Reading, Unreadable };

    SettingsWindowState(WindowChannel& channel, SettingsService& settings, ThemeService& themes, AudioService& audio,
                        KeybindService& keybinds, Scheduler& scheduler, SettingsWindowInput input,
                        QObject* parent = nullptr);
    ~SettingsWindowState() override;

    // Once, when the window is made.
    void start();

    const QStringList& actions(ActionList list) const { return list == ActionList::Me ? meActions_ : doActions_; }
    // The text typed for a new action.
    const QString& actionText(ActionList list) const { return list == ActionList::Me ? meText_ : doText_; }
    void setActionText(ActionList list, const QString& text);
    // Trims the typed text; empty or already listed changes nothing (the text stays).
    void addAction(ActionList list);
    void removeAction(ActionList list, int index);

    const QList<AudioInputDevice>& inputDevices() const { return inputDevices_; }
    const QList<AudioOutputDevice>& outputDevices() const { return outputDevices_; }
    DeviceStatus deviceStatus() const { return deviceStatus_; }
    const std::optional<QString>& selectedInputId() const { return selectedInputId_; }
    const std::optional<QString>& selectedOutputId() const { return selectedOutputId_; }
    void changeInputDevice(const QString& id);
    void changeOutputDevice(const QString& id);

    bool micTestRunning() const { return micTestRunning_; }
    double micLevel() const { return micLevel_; }
    void toggleMicTest();
    void startMicTest();
    // `done` runs once the main window has answered (or the call failed).
    void stopMicTest(std::function<void()> done = {});
    // The window is closing: a running test is stopped; `done` runs when that is
    // settled (at once when no test runs), even after this object is gone.
    void windowClosing(std::function<void()> done = {});

    void emergencyReset();
    void testAudioFormat();

    // "Voz abierta" or "Pulsar para hablar", and the push-to-talk tail; each change
    // is stored and announced ("voice_settings_changed"), so the main window's
    // microphone follows at once.
    VoiceMode voiceMode() const { return voiceMode_; }
    double pushToTalkTailMs() const { return pushToTalkTailMs_; }
    void setVoiceMode(VoiceMode mode);
    void setPushToTalkTailMs(double ms);

    // Whether the main window's desktop delivers global shortcuts.
    bool shortcutsSupported() const { return input_.shortcutsSupported; }

    // The connection check, run by the main window and mirrored here.
    RemoteSelfTest& connectionTest() { return *connectionTest_; }

signals:
    void actionsChanged();
    void actionTextChanged(ActionList list);
    void devicesChanged();
    void micTestChanged();
    void micLevelChanged();
    void themeChanged();
    void voiceSettingsChanged();

private:
    enum class Direction { Input, Output };

    void loadSettings();
    void loadDevices();
    void takeDevices();
    void saveActions();
    void changeDevice(Direction direction, const QString& id);
    void announceDevice(Direction direction, const QString& id);
    void onThemeChanged();
    void announceVoiceSettings();
    void onCall(const QString& method, const QString& argument, WindowChannel::Reply reply);
    void setMicLevel(double level);
    void send(const QString& method, const QString& argument, QObject* context,
              std::function<void(const WindowCallOutcome&)> done);

    WindowChannel& channel_;
    SettingsService& settings_;
    ThemeService& themes_;
    AudioService& audio_;
    KeybindService& keybinds_;
    Scheduler& scheduler_;
    SettingsWindowInput input_;

    QStringList meActions_;
    QStringList doActions_;
    QString meText_;
    QString doText_;
    QList<AudioInputDevice> inputDevices_;
    QList<AudioOutputDevice> outputDevices_;
    DeviceStatus deviceStatus_ = DeviceStatus::Listed;
    Scheduler::TimerId deviceReadTimer_ = Scheduler::kNoTimer;
    std::optional<QString> selectedInputId_;
    std::optional<QString> selectedOutputId_;
    bool micTestRunning_ = false;
    double micLevel_ = 0.0;
    VoiceMode voiceMode_ = VoiceMode::Open;
    double pushToTalkTailMs_ = SettingsService::kDefaultPushToTalkTailMs;
    RemoteSelfTest* connectionTest_;

    Subscription themeSubscription_;
    Subscription audioSubscription_;
    Scheduler::TimerId resetTimer_ = Scheduler::kNoTimer;
    bool started_ = false;
};

}  // namespace kaleidra
