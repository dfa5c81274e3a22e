#pragma once

#include "core/settings/HotkeyRecord.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace kaleidra {

class Button;

// One shortcut's box: "Configurar" while unbound; otherwise the combination with
// a keyboard icon and a clear button (which delivers none). Tapping the box
// opens the recorder dialog, whose combination is delivered.
class KeybindRecorder : public QAbstractButton {
    Q_OBJECT
public:
    using Delivered = std::function<void(const std::optional<HotkeyRecord>&)>;

    KeybindRecorder(const QString& actionLabel, QWidget* parent = nullptr);

    void setRecord(const std::optional<HotkeyRecord>& record);
    const std::optional<HotkeyRecord>& record() const { return record_; }
    // The text shown: "Configurar" or the combination.
    QString shownText() const;
    Button* clearButton() const { return clear_; }

signals:
    void delivered(const std::optional<HotkeyRecord>& record);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    void openDialog();

    QString actionLabel_;
    std::optional<HotkeyRecord> record_;
    QHBoxLayout* layout_;
    QWidget* icon_;
    QWidget* text_;
    Button* clear_;
};

}  // namespace kaleidra
