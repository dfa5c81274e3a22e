/*
 * Builds the modal shortcut-recording dialog and the box inside it that listens to the keyboard.
 * KeyListenerBox takes key events before focus handling and hands presses and releases to
 * recorderkeys::handle. Depending on the outcome it ignores the key, shows an error or emits
 * recorded, and a lone Escape emits cancelled instead. RecorderDialog::open lays out a panel
 * around one such box and shows it in an overlay anchored to the caller. It wires recorded,
 * cancelled and the Cancel button to closing the overlay, and sends focus back to the anchor once
 * it closes.
 */
#include "RecorderDialog.h"

#include "core/settingswindow/RecorderKeys.h"
#include "ui/style/Buttons.h"
#include "ui/style/DialogOverlay.h"
#include "ui/style/InfoBox.h"
#include "ui/style/RoundedPanel.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kErrorRed(0xFFEF5350);
}

KeyListenerBox::KeyListenerBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Escuchando..."));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addWidget(makeThemedLabel(QStringLiteral("Escuchando..."), 11, QFont::DemiBold, QPalette::WindowText,
                                      this, Qt::AlignCenter));
    errorLabel_ = makeLabel(QString(), 9.5, QFont::Normal, kErrorRed, this, Qt::AlignCenter);
    // Room for the error from the start: the dialog is sized when it opens.
    errorLabel_->setMinimumHeight(2 * errorLabel_->fontMetrics().lineSpacing() + 2);
    layout->addWidget(errorLabel_);
}

bool KeyListenerBox::event(QEvent* event) {
    // Every key counts here, Tab included, so it is taken before focus handling.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Escape with no modifier other than the keypad flag cancels. Escape with another
        // modifier goes to the key rules like any other key.
        if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            emit cancelled();
            event->accept();
            return true;
        }
        // Presses and releases, with the auto-repeat flag and modifiers, all go to the rules. The
        // rules decide whether the key is ignored, lacks a modifier or completes a combination.
        const recorderkeys::Outcome outcome = recorderkeys::handle(
            {event->type() == QEvent::KeyPress, key->isAutoRepeat(), key->key(), key->modifiers()});
        switch (outcome.kind) {
        case recorderkeys::Outcome::Kind::Ignore: break;
        case recorderkeys::Outcome::Kind::NeedsModifier: setError(recorderkeys::needsModifierText()); break;
        case recorderkeys::Outcome::Kind::Record: emit recorded(*outcome.record); break;
        }
        // Every key event is consumed whatever the outcome, so none reaches the parent widgets.
        event->accept();
        return true;
    }
    // Accepting the override makes the key arrive here as a key press instead of firing an
    // application shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void KeyListenerBox::setError(std::optional<QString> error) {
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    update();
}

void KeyListenerBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlpha(13);
    painter.setBrush(fill);
    // The border turns red while an error is set and uses the highlight colour otherwise.
    painter.setPen(QPen(error_ ? kErrorRed : palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

DialogOverlay* RecorderDialog::open(QWidget* anchor, Delivered delivered) {
    auto* panel = new RoundedPanel();
    panel->setFillRole(QPalette::Base);
    panel->setRadius(12);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    layout->addWidget(makeThemedLabel(QStringLiteral("Presiona una combinación de teclas"), 13, QFont::Bold,
                                      QPalette::WindowText, panel));
    layout->addWidget(makeThemedLabel(
        QStringLiteral("Debes incluir Ctrl, Alt o Shift para evitar bloquear la tecla en otras apps."), 9.5,
        QFont::Normal, QPalette::PlaceholderText, panel));
    auto* box = new KeyListenerBox(panel);
    layout->addWidget(box);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = Button::textButton(QStringLiteral("Cancelar"), std::nullopt, panel);
    cancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(cancel);
    layout->addLayout(row);

    DialogOverlay* overlay = DialogOverlay::open(anchor, panel, QSize(380, 300));
    overlay->setDismissible(false);
    // Focus goes to the box right after opening, so the first key pressed reaches the listener.
    box->setFocus();
    // The recorded handler checks the overlay through this guard before closing it.
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, overlay, &QWidget::close);
    QObject::connect(box, &KeyListenerBox::cancelled, overlay, &QWidget::close);
    // The keyboard goes back where it came from, not to whatever follows the dialog.
    QObject::connect(overlay, &DialogOverlay::closed, anchor, [anchor = QPointer<QWidget>(anchor)] {
        if (anchor) anchor->setFocus(Qt::OtherFocusReason);
    });
    // The dialog is closed before the record is handed on. An empty delivered callback just closes
    // it.
    QObject::connect(box, &KeyListenerBox::recorded, overlay,
                     [guard, delivered = std::move(delivered)](const HotkeyRecord& record) {
                         if (guard) guard->close();
                         if (delivered) delivered(record);
                     });
    return overlay;
}

}  // namespace kaleidra
