#pragma once

#include "core/settings/HotkeyRecord.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace kaleidra {

class DialogOverlay;

// The box of the recorder dialog: takes the keyboard focus and turns key presses
// into a combination (a modifier is required).
class KeyListenerBox : public QWidget {
    Q_OBJECT
public:
    explicit KeyListenerBox(QWidget* parent = nullptr);
    std::optional<QString> error() const { return error_; }

signals:
    void recorded(const HotkeyRecord& record);
    // Escape alone: the player gives up (the Cancel button takes no focus).
    void cancelled();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setError(std::optional<QString> error);

    QLabel* errorLabel_;
    std::optional<QString> error_;
};

// The modal "Presiona una combinación de teclas" dialog. Delivers a new record
// and closes; "Cancelar" closes without one.
class RecorderDialog {
public:
    using Delivered = std::function<void(const HotkeyRecord&)>;
    static DialogOverlay* open(QWidget* anchor, Delivered delivered);
};

}  // namespace kaleidra
