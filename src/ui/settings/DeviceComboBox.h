#pragma once

#include "core/voice/AudioDevice.h"

#include <QComboBox>

#include <optional>

namespace kaleidra {

// A drop-down of audio devices by name, one line each, long names cut with an
// ellipsis; shows the hint while nothing is selected. Reports the chosen id.
class DeviceComboBox : public QComboBox {
    Q_OBJECT
public:
    DeviceComboBox(const QString& hint, QWidget* parent = nullptr);

    void setDevices(const QList<AudioDevice>& devices, const std::optional<QString>& selectedId);

signals:
    void deviceChosen(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void colourList();

    QList<AudioDevice> devices_;
    std::optional<QString> selected_;
    bool filling_ = false;
};

}  // namespace kaleidra
