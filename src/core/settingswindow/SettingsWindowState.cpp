/*
 * Holds the settings window's state and carries its changes to the main window over the
 * WindowChannel. start() loads stored settings, the theme and the devices, then installs the
 * handler for the main window's calls (level updates and connection-check progress). Edits to the
 * action lists, the devices, the voice mode and the tail are stored through SettingsService and
 * announced as a JSON payload; device changes are announced first and stored in the reply. The
 * microphone test and the emergency reset run in the main window, and local state changes only
 * from its answers. Timers for device reading and the reset pause go through the Scheduler and are
 * cancelled on destruction.
 */
#include "SettingsWindowState.h"

#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/overlay/KeybindService.h"
#include "core/settingswindow/RemoteSelfTest.h"
#include "core/theme/ThemeService.h"
#include "core/voice/AudioService.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kaleidra {

namespace {

json::OrderedJson textOrNull(const std::optional<QString>& value) {
    // No value becomes JSON null, so an absent name is sent as null rather than as an empty
    // string.
    return value ? json::OrderedJson(json::toStd(*value)) : json::OrderedJson(nullptr);
}

json::OrderedJson arrayOf(const QStringList& list) {
    json::OrderedJson array = json::OrderedJson::array();
    for (const QString& item : list) array.push_back(json::toStd(item));
    return array;
}

QString jsonText(const json::OrderedJson& value) { return QString::fromStdString(json::dump(value)); }

// The wanted id when a listed device has it, else the first listed device, else none.
std::optional<QString> pick(const std::optional<QString>& wanted, const QList<AudioDevice>& devices) {
    // With devices [a, b]: wanted b gives b, wanted z or none gives a, and an empty list gives
    // none whatever was wanted.
    if (wanted) {
        for (const AudioDevice& device : devices) {
            if (device.id == *wanted) return wanted;
        }
    }
    if (!devices.isEmpty()) return devices.first().id;
    return std::nullopt;
}

}  // namespace

// The connection check is created with this object as its Qt parent, so it is deleted along with
// it.
SettingsWindowState::SettingsWindowState(WindowChannel& channel, SettingsService& settings, ThemeService& themes,
                                         AudioService& audio, KeybindService& keybinds, Scheduler& scheduler,
                                         SettingsWindowInput input, QObject* parent)
    : QObject(parent),
      channel_(channel),
      settings_(settings),
      themes_(themes),
      audio_(audio),
      keybinds_(keybinds),
      scheduler_(scheduler),
      input_(std::move(input)),
      connectionTest_(new RemoteSelfTest(channel, scheduler, this)) {
    // Device lists passed in are shown until loadDevices replaces them; when none were passed, the
    // lists start empty and start() asks the audio service.
    inputDevices_ = input_.inputDevices.value_or(QList<AudioInputDevice>{});
    outputDevices_ = input_.outputDevices.value_or(QList<AudioOutputDevice>{});
}

SettingsWindowState::~SettingsWindowState() {
    // Both pending timers are cancelled so neither callback runs against a destroyed object.
    scheduler_.cancel(resetTimer_);
    scheduler_.cancel(deviceReadTimer_);
}

void SettingsWindowState::start() {
    // Later calls return at once, so the subscriptions and the method handler are installed only
    // once.
    if (started_) return;
    started_ = true;
    loadSettings();
    // The theme's first load is not a change the main window needs to hear about:
    // subscribe only once it is in.
    themes_.initialize();
    // Listeners in this window still get the loaded theme through the local signal.
    emit themeChanged();
    themeSubscription_ = themes_.listen(this, [this] { onThemeChanged(); });
    // Devices are read from the audio service only when the window was opened without an
    // input-device list.
    if (!input_.inputDevices) loadDevices();

    // A binding recorded here is registered by the main window.
    WindowChannel* channel = &channel_;
    // Keybind changes recorded here are passed to the main window as "update_keybind"; the
    // callback gets the call's error, or none on success.
    keybinds_.setMainWindowUpdate([channel](QObject* context, std::function<void(std::optional<QString>)> done) {
        channel->invokeMethod(kMainWindowId, QStringLiteral("update_keybind"), QString(), context,
                              [done = std::move(done)](WindowCallOutcome outcome) { done(outcome.error); });
    });

    // The handler holds a QPointer, so once this object is deleted, calls still get an empty reply
    // instead of reaching freed state.
    QPointer<SettingsWindowState> self(this);
    channel_.setMethodHandler([self](const QString& method, const QString& argument, WindowId,
                                     WindowChannel::Reply reply) {
        if (self) {
            self->onCall(method, argument, std::move(reply));
        } else {
            reply(std::nullopt);
        }
    });
}

void SettingsWindowState::onCall(const QString& method, const QString& argument, WindowChannel::Reply reply) {
    // The argument is a number as text: " 0.42 " gives 0.42, while text that does not parse or is
    // not finite gives 0.
    if (method == QLatin1String("volume_update")) {
        bool ok = false;
        const double level = argument.trimmed().toDouble(&ok);
        setMicLevel(ok && std::isfinite(level) ? level : 0.0);
    } else if (method == QLatin1String("connection_test_progress")) {
        connectionTest_->takeProgress(argument);
    }
    // Every call is answered with no value, whatever the method, including methods this window
    // does not handle.
    reply(std::nullopt);
}

void SettingsWindowState::setMicLevel(double level) {
    // The same level emits nothing, so a stream of equal updates causes no signals.
    if (level == micLevel_) return;
    micLevel_ = level;
    emit micLevelChanged();
}

void SettingsWindowState::send(const QString& method, const QString& argument, QObject* context,
                               std::function<void(const WindowCallOutcome&)> done) {
    // All requests go to the main window; callers pass this as the context, or nullptr where the
    // answer must still be handled if this object is gone.
    channel_.invokeMethod(kMainWindowId, method, argument, context,
                          [done = std::move(done)](WindowCallOutcome outcome) { done(outcome); });
}

// --- settings and devices -------------------------------------------------------

void SettingsWindowState::loadSettings() {
    // Without a store, only the device choices are set, from the ids given at opening or else the
    // first listed device. The action lists and voice settings keep their current values, and only
    // devicesChanged is emitted.
    if (!settings_.store()) {
        klog(QStringLiteral("[Settings] Failed to load settings (expected in secondary window): ") +
             QStringLiteral("no settings store"));
        selectedInputId_ = input_.savedInputId;
        if (!selectedInputId_ && !inputDevices_.isEmpty()) selectedInputId_ = inputDevices_.first().id;
        selectedOutputId_ = input_.savedOutputId;
        if (!selectedOutputId_ && !outputDevices_.isEmpty()) selectedOutputId_ = outputDevices_.first().id;
        emit devicesChanged();
        return;
    }
    // The list reads reload the store, so the device getters below see the other window's writes.
    meActions_ = settings_.getMeActions();
    doActions_ = settings_.getDoActions();
    voiceMode_ = settings_.getVoiceMode();
    pushToTalkTailMs_ = settings_.getPushToTalkTailMs();
    emit voiceSettingsChanged();
    // An id given when the window was opened wins over the stored one; either is kept only if its
    // device is listed.
    const auto wantedInput = input_.savedInputId ? input_.savedInputId : settings_.getSelectedMicDeviceId();
    const auto wantedOutput = input_.savedOutputId ? input_.savedOutputId : settings_.getSelectedOutputDeviceId();
    selectedInputId_ = pick(wantedInput, inputDevices_);
    selectedOutputId_ = pick(wantedOutput, outputDevices_);
    emit actionsChanged();
    emit devicesChanged();
}

void SettingsWindowState::loadDevices() {
    // The subscription is made once; a second loadDevices, as after an emergency reset, reuses it.
    if (!audioSubscription_.active()) {
        // Devices plugged in or out later show up here as well.
        audioSubscription_ = audio_.listen(this, [this] { takeDevices(); });
    }
    deviceStatus_ = DeviceStatus::Reading;
    // When the service has already enumerated, its lists are taken now and the status leaves
    // Reading, so no timer is armed.
    if (audio_.enumerationCount() > 0) takeDevices();
    if (deviceStatus_ == DeviceStatus::Reading) {
        emit devicesChanged();
        // A sound server that does not answer keeps the reading going: say so after a while.
        deviceReadTimer_ = scheduler_.singleShot(kDeviceReadLimit, this, [this] {
            deviceReadTimer_ = Scheduler::kNoTimer;
            if (deviceStatus_ != DeviceStatus::Reading) return;
            deviceStatus_ = DeviceStatus::Unreadable;
            emit devicesChanged();
        });
    }
    if (audio_.isInitialized()) {
        // An initialized service is asked to refresh its devices; otherwise it is initialized.
        audio_.refreshDevices();
    } else {
        audio_.initialize();
    }
}

void SettingsWindowState::takeDevices() {
    scheduler_.cancel(deviceReadTimer_);
    deviceReadTimer_ = Scheduler::kNoTimer;
    // Any status other than Ok shows as Unreadable, though whatever lists the service holds are
    // still taken.
    deviceStatus_ = audio_.lastStatus() == DeviceEnumeration::Status::Ok ? DeviceStatus::Listed
                                                                          : DeviceStatus::Unreadable;
    inputDevices_ = audio_.getInputDevices();
    outputDevices_ = audio_.getOutputDevices();
    // Only an empty selection is filled; a selected id that is no longer listed stays selected.
    if (!selectedInputId_ && !inputDevices_.isEmpty()) selectedInputId_ = inputDevices_.first().id;
    if (!selectedOutputId_ && !outputDevices_.isEmpty()) selectedOutputId_ = outputDevices_.first().id;
    emit devicesChanged();
}

// --- actions -------------------------------------------------------------------

void SettingsWindowState::setActionText(ActionList list, const QString& text) {
    QString& field = list == ActionList::Me ? meText_ : doText_;
    // No signal is emitted when the text is unchanged.
    if (field == text) return;
    field = text;
    emit actionTextChanged(list);
}

void SettingsWindowState::addAction(ActionList list) {
    QStringList& actions = list == ActionList::Me ? meActions_ : doActions_;
    const QString text = actionText(list).trimmed();
    // The text is trimmed first, so "  mira " is added as "mira". Empty text, or an entry already
    // in the list, adds nothing and keeps the typed text.
    if (text.isEmpty() || actions.contains(text)) return;
    actions.append(text);
    // The input is cleared only after a successful add.
    setActionText(list, QString());
    emit actionsChanged();
    saveActions();
}

void SettingsWindowState::removeAction(ActionList list, int index) {
    QStringList& actions = list == ActionList::Me ? meActions_ : doActions_;
    // An out-of-range index does nothing.
    if (index < 0 || index >= actions.size()) return;
    actions.removeAt(index);
    emit actionsChanged();
    saveActions();
}

void SettingsWindowState::saveActions() {
    // Both lists are stored and sent in one payload each time, whichever one changed.
    settings_.setMeActions(meActions_);
    settings_.setDoActions(doActions_);
    json::OrderedJson payload;
    payload["meActions"] = arrayOf(meActions_);
    payload["doActions"] = arrayOf(doActions_);
    // A failed notification is only logged; the lists stay stored.
    send(QStringLiteral("settings_changed"), jsonText(payload), this, [](const WindowCallOutcome& outcome) {
        if (outcome.failed()) klog(QStringLiteral("[Settings] Failed to notify main window: ") + *outcome.error);
    });
}

// --- device choice -------------------------------------------------------------

void SettingsWindowState::changeInputDevice(const QString& id) { changeDevice(Direction::Input, id); }
void SettingsWindowState::changeOutputDevice(const QString& id) { changeDevice(Direction::Output, id); }

void SettingsWindowState::changeDevice(Direction direction, const QString& id) {
    if (micTestRunning_) {
        // The test runs on the old device: stop it before switching.
        stopMicTest([this, direction, id] { announceDevice(direction, id); });
        return;
    }
    announceDevice(direction, id);
}

void SettingsWindowState::announceDevice(Direction direction, const QString& id) {
    const bool input = direction == Direction::Input;
    (input ? selectedInputId_ : selectedOutputId_) = id;
    // The choice is shown at once, before the main window answers.
    emit devicesChanged();

    const QList<AudioDevice>& devices = input ? inputDevices_ : outputDevices_;
    std::optional<QString> name;
    for (const AudioDevice& device : devices) {
        if (device.id == id) {
            name = device.name;
            break;
        }
    }
    // An id not in the list takes the first device's name. With no devices, the name is none: it
    // is sent as null and later removes the stored name.
    if (!name && !devices.isEmpty()) name = devices.first().name;

    json::OrderedJson payload;
    payload["type"] = input ? "input" : "output";
    payload["deviceId"] = json::toStd(id);
    payload["deviceName"] = textOrNull(name);
    const QString failure = input ? QStringLiteral("[Settings] Failed to notify main window input change: ")
                                  : QStringLiteral("[Settings] Failed to notify main window output change: ");
    // The callback is not tied to this object, so it captures the service by pointer and the
    // values by copy rather than capturing this.
    SettingsService* settings = &settings_;
    // Announced first, stored second; stored also when the main window did not answer.
    send(QStringLiteral("audio_device_changed"), jsonText(payload), nullptr,
         [settings, input, id, name, failure](const WindowCallOutcome& outcome) {
             if (outcome.failed()) klog(failure + *outcome.error);
             if (input) {
                 settings->setSelectedMicDeviceId(id);
                 settings->setSelectedMicDeviceName(name);
             } else {
                 settings->setSelectedOutputDeviceId(id);
                 settings->setSelectedOutputDeviceName(name);
             }
         });
}

// --- microphone test -----------------------------------------------------------

void SettingsWindowState::toggleMicTest() {
    if (micTestRunning_) {
        stopMicTest();
    } else {
        startMicTest();
    }
}

void SettingsWindowState::startMicTest() {
    // Without a selected input device, nothing is sent.
    if (!selectedInputId_) return;
    json::OrderedJson payload;
    payload["inputDeviceId"] = json::toStd(*selectedInputId_);
    payload["outputDeviceId"] = textOrNull(selectedOutputId_);
    send(QStringLiteral("start_mic_test"), jsonText(payload), this, [this](const WindowCallOutcome& outcome) {
        if (outcome.failed()) {
            klog(QStringLiteral("[Settings] Error starting mic test: ") + *outcome.error);
            return;
        }
        // The running flag is set only when the main window answers "true"; errors and refusals
        // leave the test off.
        if (outcome.result != QStringLiteral("true")) {
            klog(QStringLiteral("[Settings] Failed to start mic test"));
            return;
        }
        micTestRunning_ = true;
        emit micTestChanged();
    });
}

void SettingsWindowState::stopMicTest(std::function<void()> done) {
    send(QStringLiteral("stop_mic_test"), QString(), this,
         [this, done = std::move(done)](const WindowCallOutcome& outcome) {
             // Local state is cleared on any answer, failed or not: first the flag, then the meter
             // level, then the done callback.
             if (outcome.failed()) klog(QStringLiteral("[Settings] Error stopping mic test: ") + *outcome.error);
             if (micTestRunning_) {
                 micTestRunning_ = false;
                 emit micTestChanged();
             }
             setMicLevel(0.0);
             if (done) done();
         });
}

void SettingsWindowState::windowClosing(std::function<void()> done) {
    if (!micTestRunning_) {
        if (done) done();
        return;
    }
    // The flag is cleared at once rather than in the answer, since the answer may come after this
    // object is gone.
    micTestRunning_ = false;
    // Not bound to this object: the window may be gone before the answer comes.
    send(QStringLiteral("stop_mic_test"), QString(), nullptr, [done = std::move(done)](const WindowCallOutcome& outcome) {
        if (outcome.failed()) klog(QStringLiteral("[Settings] Error stopping mic test: ") + *outcome.error);
        if (done) done();
    });
}

// --- troubleshooting -----------------------------------------------------------

void SettingsWindowState::emergencyReset() {
    send(QStringLiteral("emergency_audio_reset"), QString(), this, [this](const WindowCallOutcome& outcome) {
        if (outcome.failed()) {
            klog(QStringLiteral("[Settings] Failed to invoke emergency reset: ") + *outcome.error);
            return;
        }
        // The main window forgot the stored devices; the ids this window was opened
        // with are now stale as well, so the reload falls back to the first listed device.
        input_.savedInputId.reset();
        input_.savedOutputId.reset();
        selectedInputId_.reset();
        selectedOutputId_.reset();
        emit devicesChanged();
        // A second successful reset restarts the pause instead of scheduling another reload.
        scheduler_.cancel(resetTimer_);
        resetTimer_ = scheduler_.singleShot(kResetPause, this, [this] {
            resetTimer_ = Scheduler::kNoTimer;
            // After the pause, pick falls back to whatever device ids are stored, or else to the
            // first listed device, and then the devices are read again.
            loadSettings();
            loadDevices();
        });
    });
}

void SettingsWindowState::testAudioFormat() {
    // Only a failure is logged; the result text is not used.
    send(QStringLiteral("test_audio_format"), QString(), this, [](const WindowCallOutcome& outcome) {
        if (outcome.failed()) klog(QStringLiteral("[Settings] Failed to invoke audio format test: ") + *outcome.error);
    });
}

// --- voice mode ----------------------------------------------------------------

void SettingsWindowState::setVoiceMode(VoiceMode mode) {
    // An unchanged mode stores and sends nothing.
    if (mode == voiceMode_) return;
    voiceMode_ = mode;
    settings_.setVoiceMode(mode);
    emit voiceSettingsChanged();
    announceVoiceSettings();
}

void SettingsWindowState::setPushToTalkTailMs(double ms) {
    if (!std::isfinite(ms)) return;
    // Kept within what the store keeps, so what is shown is what is stored.
    const double clamped = std::clamp(ms, 0.0, SettingsService::kMaxPushToTalkTailMs);
    // The comparison comes after clamping: with 2000 current, a request for 3000 also becomes 2000
    // and changes nothing.
    if (clamped == pushToTalkTailMs_) return;
    pushToTalkTailMs_ = clamped;
    settings_.setPushToTalkTailMs(clamped);
    emit voiceSettingsChanged();
    announceVoiceSettings();
}

void SettingsWindowState::announceVoiceSettings() {
    json::OrderedJson payload;
    // Both voice settings go to the main window together, e.g.
    // {"voiceMode":"open","pushToTalkTailMs":250}.
    payload["voiceMode"] = voiceMode_ == VoiceMode::PushToTalk ? "push_to_talk" : "open";
    payload["pushToTalkTailMs"] = pushToTalkTailMs_;
    send(QStringLiteral("voice_settings_changed"), jsonText(payload), this, [](const WindowCallOutcome& outcome) {
        if (outcome.failed()) klog(QStringLiteral("[Settings] Failed to notify main window: ") + *outcome.error);
    });
}

// --- theme ---------------------------------------------------------------------

void SettingsWindowState::onThemeChanged() {
    // currentTheme() is the built-in default when none is current.
    send(QStringLiteral("theme_changed"), themes_.currentTheme().id(), this, [](const WindowCallOutcome& outcome) {
        if (outcome.failed()) klog(QStringLiteral("Error notifying theme change: ") + *outcome.error);
    });
    // Local listeners hear of the change once the request is sent, without waiting for its answer.
    emit themeChanged();
}

}  // namespace kaleidra
