#pragma once

#include "core/common/Scheduler.h"
#include "core/settings/SettingsService.h"
#include "core/settingswindow/SettingsWindowState.h"
#include "core/voice/AudioDevice.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QSpinBox;

namespace kaleidra {

class Button;
class DeviceComboBox;
class LevelMeterBar;

// Audio: the input and output drop-downs, the input level (percentage and bar),
// the test toggle with its notes, and the two troubleshooting buttons. It draws
// what it is given and reports what the user does.
class AudioSettingsSection : public QWidget {
    Q_OBJECT
public:
    AudioSettingsSection(Scheduler& scheduler, QWidget* parent = nullptr);

    void setInputs(const QList<AudioInputDevice>& devices, const std::optional<QString>& selectedId);
    void setOutputs(const QList<AudioOutputDevice>& devices, const std::optional<QString>& selectedId);
    void setLevel(double level);
    void setTestRunning(bool running);
    void setVoiceSettings(VoiceMode mode, double tailMs);
    // While the lists are being read, or when they cannot be, a note says so.
    void setDeviceStatus(SettingsWindowState::DeviceStatus status);
    QString deviceNote() const;

    QString levelText() const;
    LevelMeterBar* meter() const { return meter_; }
    QComboBox* voiceModeBox() const { return voiceMode_; }
    QSpinBox* tailBox() const { return tail_; }

signals:
    void inputChanged(const QString& id);
    void outputChanged(const QString& id);
    void testToggled();
    void resetRequested();
    void diagnosticsRequested();
    void voiceModeChosen(VoiceMode mode);
    void tailChosen(double ms);

private:
    QLabel* inputTitle_;
    QLabel* outputTitle_;
    DeviceComboBox* inputs_;
    DeviceComboBox* outputs_;
    QComboBox* voiceMode_;
    QSpinBox* tail_;
    QLabel* level_;
    LevelMeterBar* meter_;
    Button* test_;
    QWidget* testNote_;
    QWidget* noInputs_;
    QWidget* readingDevices_;
    QWidget* unreadableDevices_;
    SettingsWindowState::DeviceStatus status_ = SettingsWindowState::DeviceStatus::Listed;
    bool noInputDevices_ = true;
    void showDeviceNote();
    bool running_ = false;
};

}  // namespace kaleidra
