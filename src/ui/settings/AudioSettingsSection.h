#pragma once

#include "core/common/Scheduler.h"
#include "core/voice/AudioDevice.h"

#include <QWidget>

#include <optional>

class QLabel;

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

    QString levelText() const;
    LevelMeterBar* meter() const { return meter_; }

signals:
    void inputChanged(const QString& id);
    void outputChanged(const QString& id);
    void testToggled();
    void resetRequested();
    void diagnosticsRequested();

private:
    QLabel* inputTitle_;
    QLabel* outputTitle_;
    DeviceComboBox* inputs_;
    DeviceComboBox* outputs_;
    QLabel* level_;
    LevelMeterBar* meter_;
    Button* test_;
    QWidget* testNote_;
    QWidget* noInputs_;
    bool running_ = false;
};

}  // namespace kaleidra
