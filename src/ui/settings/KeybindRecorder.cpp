/*
 * Implements a clickable box that shows one shortcut and lets the user record it or clear it. The
 * box never changes its own record: a click opens the recorder dialog, and both a recorded
 * combination and the clear button only emit delivered. The owner must call setRecord to show the
 * result. setRecord sets the text, whether the icon and clear button show, the margins and the
 * border that paintEvent draws.
 */
#include "KeybindRecorder.h"

#include "RecorderDialog.h"
#include "SectionParts.h"
#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>

namespace kaleidra {

KeybindRecorder::KeybindRecorder(const QString& actionLabel, QWidget* parent)
    : QAbstractButton(parent), actionLabel_(actionLabel) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleDescription(actionLabel);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(10, 4, 4, 4);
    layout_->setSpacing(6);
    icon_ = settingsui::iconLabel(Icon::Keyboard, 16, this);
    icon_->setForegroundRole(QPalette::Highlight);
    // The icon and text let mouse events through, so a click on them still reaches the button and
    // opens the dialog.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->addWidget(icon_);
    auto* text = makeThemedLabel(QString(), 9.5, QFont::DemiBold, QPalette::WindowText, this, Qt::AlignCenter);
    text->setWordWrap(false);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_ = text;
    layout_->addWidget(text_, 1);
    clear_ = Button::iconButton(Icon::Close, QStringLiteral("Borrar atajo"), this);
    clear_->setAccessibleDescription(actionLabel);
    clear_->setFixedSize(24, 24);
    clear_->setIconPixelSize(14);
    layout_->addWidget(clear_);
    setMinimumHeight(34);

    connect(clear_, &QPushButton::clicked, this, [this] { emit delivered(std::nullopt); });
    connect(this, &QAbstractButton::clicked, this, &KeybindRecorder::openDialog);
    // Starts in the unbound state, so the text, margins and visibility are set before any record
    // arrives.
    setRecord(std::nullopt);
}

void KeybindRecorder::setRecord(const std::optional<HotkeyRecord>& record) {
    record_ = record;
    static_cast<QLabel*>(text_)->setText(shownText());
    icon_->setVisible(record_.has_value());
    clear_->setVisible(record_.has_value());
    // Unbound, the text is centred between even 14 px margins. Bound, the smaller right margin
    // sits next to the clear button.
    layout_->setContentsMargins(record_ ? 10 : 14, 4, record_ ? 4 : 14, 4);
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

QString KeybindRecorder::shownText() const { return record_ ? record_->label() : QStringLiteral("Configurar"); }

QSize KeybindRecorder::sizeHint() const { return layout_->sizeHint().expandedTo({100, 34}); }

void KeybindRecorder::openDialog() {
    // The dialog may deliver after this box has been destroyed; the QPointer turns that late call
    // into nothing.
    QPointer<KeybindRecorder> self(this);
    RecorderDialog::open(this, [self](const HotkeyRecord& record) {
        if (self) emit self->delivered(record);
    });
}

void KeybindRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // Hover or focus doubles the fill alpha from 13 to 26 to mark the box as active.
    fill.setAlpha(underMouse() || hasFocus() ? 26 : 13);
    QColor border = record_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    if (!record_) border.setAlpha(50);
    painter.setBrush(fill);
    painter.setPen(QPen(border, record_ ? 1.5 : 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

}  // namespace kaleidra
