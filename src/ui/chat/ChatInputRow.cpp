/*
 * Builds the chat composer: command chips above a text field and a send button. Enter in the field
 * and the send button both emit sendRequested with the field's current text; each chip emits
 * commandRequested with its command name, without the slash. The field is not cleared here.
 * setText replaces its contents and puts the caret at the end.
 */
#include "ui/chat/ChatInputRow.h"

#include "core/chat/ComposerCommands.h"
#include "ui/style/Fonts.h"
#include "ui/style/Icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
constexpr char16_t kSendGlyph = 0xe163;

// A pill-shaped chip, 20 px tall with a 10 px radius, with text and border in its colour over a
// faint white fill that brightens on hover.
QPushButton* chip(const QString& label, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    // Tab can reach a chip, but clicking one does not take focus away from the field.
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = Fonts::ui(9, QFont::DemiBold);
    // The pixel size replaces the point size from Fonts::ui, so the chip text is 11 px whatever
    // the screen's DPI.
    font.setPixelSize(11);
    button->setFont(font);
    button->setFixedHeight(20);
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:rgba(255,255,255,18);border:1px solid %1;"
                                         "border-radius:10px;padding:0 8px;}"
                                         "QPushButton:hover{background:rgba(255,255,255,40);}")
                              .arg(color.name()));
    return button;
}
}  // namespace

ChatInputRow::ChatInputRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(6);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    meChip_ = chip(QStringLiteral("/me"), QColor(0xD8, 0x7C, 0xFF), this);
    doChip_ = chip(QStringLiteral("/do"), QColor(0x66, 0xE0, 0xFF), this);
    chips->addWidget(meChip_);
    chips->addWidget(doChip_);
    chips->addStretch();
    column->addLayout(chips);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    field_ = new QLineEdit(this);
    // The object name is the public kFieldKey, so other code can find the field by name.
    field_->setObjectName(kFieldKey);
    field_->setAccessibleName(QStringLiteral("Mensaje"));
    field_->setPlaceholderText(QStringLiteral("Escribe un mensaje..."));
    // The length is capped at the composer's limit; typing or pasting stops at that many
    // characters.
    field_->setMaxLength(ComposerCommands::kMaxLength);
    QFont font = Fonts::ui(10);
    font.setPixelSize(13);
    field_->setFont(font);
    field_->setMinimumHeight(34);
    field_->setStyleSheet(QStringLiteral("QLineEdit{color:white;background:rgba(255,255,255,20);"
                                         "border:1px solid rgba(255,255,255,40);border-radius:8px;padding:0 10px;}"
                                         "QLineEdit:focus{border-color:rgba(255,255,255,110);}"));
    send_ = new QPushButton(QString(QChar(kSendGlyph)), this);
    send_->setFont(Icons::font(20));
    send_->setAccessibleName(QStringLiteral("Enviar"));
    send_->setToolTip(QStringLiteral("Enviar"));
    send_->setCursor(Qt::PointingHandCursor);
    send_->setFocusPolicy(Qt::TabFocus);
    send_->setFixedSize(34, 34);
    send_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:transparent;border:none;}"
                                        "QPushButton:hover{color:#66E0FF;}"));
    row->addWidget(field_, 1);
    row->addWidget(send_);
    column->addLayout(row);

    // Both paths emit whatever the field holds, empty text included; the receiver decides what to
    // do with it.
    connect(field_, &QLineEdit::returnPressed, this, [this] { emit sendRequested(field_->text()); });
    connect(send_, &QPushButton::clicked, this, [this] { emit sendRequested(field_->text()); });
    connect(meChip_, &QPushButton::clicked, this, [this] { emit commandRequested(QStringLiteral("me")); });
    connect(doChip_, &QPushButton::clicked, this, [this] { emit commandRequested(QStringLiteral("do")); });
}

void ChatInputRow::setText(const QString& text) {
    field_->setText(text);
    // Deselect so the new text is not left highlighted, then put the caret after the last
    // character.
    field_->deselect();
    field_->setCursorPosition(static_cast<int>(field_->text().size()));
}

}  // namespace kaleidra
