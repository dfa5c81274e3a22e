/*
 * Collects values for a command's placeholders. Each open() call throws away the previous fields
 * and builds one labelled line edit per name under a "/command" title, then shows the form and
 * focuses the first field. Edits report each change as valueChanged(index, text) and keep no
 * values themselves, so listeners track the input. Return moves to the next field; on the last
 * field, or via "Enviar", it emits submitted, while "Cancelar" emits cancelled. The form starts
 * hidden.
 */
#include "ui/chat/PlaceholderForm.h"

#include "ui/style/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Pixel size overrides the 10-point size from Fonts::ui while keeping its family and weight.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = Fonts::ui(10, weight);
    font.setPixelSize(pixels);
    return font;
}

QPushButton* formButton(const QString& label, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(pixelFont(13, QFont::DemiBold));
    button->setMinimumHeight(32);
    button->setStyleSheet(style);
    return button;
}
}  // namespace

PlaceholderForm::PlaceholderForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("placeholderForm"));
    // A plain QWidget paints the #placeholderForm background and border from its style sheet only
    // with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#placeholderForm{background:rgba(24,24,24,245);border-radius:12px;"
                                 "border:1px solid rgba(255,255,255,40);}"
                                 "QLabel{color:white;background:transparent;}"
                                 "QLineEdit{color:white;background:rgba(255,255,255,20);border:1px solid "
                                 "rgba(255,255,255,40);border-radius:6px;padding:4px 8px;}"
                                 "QLineEdit:focus{border-color:rgba(255,255,255,120);}"));
    setFixedWidth(kWidth);
    setAccessibleName(QStringLiteral("Completar acción"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(pixelFont(16, QFont::Bold));
    column->addWidget(title_);

    fieldBox_ = new QWidget(this);
    fieldLayout_ = new QVBoxLayout(fieldBox_);
    fieldLayout_->setContentsMargins(0, 0, 0, 0);
    fieldLayout_->setSpacing(8);
    column->addWidget(fieldBox_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    cancel_ = formButton(QStringLiteral("Cancelar"),
                         QStringLiteral("QPushButton{color:white;background:transparent;border:none;padding:0 12px;}"
                                        "QPushButton:hover{background:rgba(255,255,255,25);border-radius:6px;}"),
                         this);
    send_ = formButton(QStringLiteral("Enviar"),
                       QStringLiteral("QPushButton{color:white;background:#448AFF;border:none;border-radius:6px;"
                                      "padding:0 16px;}QPushButton:hover{background:#5C9BFF;}"),
                       this);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &PlaceholderForm::cancelled);
    connect(send_, &QPushButton::clicked, this, &PlaceholderForm::submitted);
    hide();
}

void PlaceholderForm::open(const QString& command, const QStringList& names) {
    // Deleting each widget also drops the lambdas connected to it. The layout item must be deleted
    // separately, and fields_ is cleared afterwards because its pointers now dangle.
    while (QLayoutItem* item = fieldLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    fields_.clear();
    title_->setText(QStringLiteral("/") + command);
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        auto* label = new QLabel(name, fieldBox_);
        label->setTextFormat(Qt::PlainText);
        label->setFont(pixelFont(12, QFont::DemiBold));
        auto* field = new QLineEdit(fieldBox_);
        field->setFont(pixelFont(13));
        field->setPlaceholderText(QStringLiteral("Introduce ") + name + QStringLiteral("..."));
        field->setAccessibleName(name);
        label->setBuddy(field);
        fieldLayout_->addWidget(label);
        fieldLayout_->addWidget(field);
        // `i` is captured by value, so each edit reports its own index.
        connect(field, &QLineEdit::textChanged, this, [this, i](const QString& text) { emit valueChanged(i, text); });
        const bool last = i == names.size() - 1;
        // fields_.at(i + 1) is safe because Return can only arrive after this loop has appended
        // every field.
        connect(field, &QLineEdit::returnPressed, this, [this, i, last] {
            if (last) {
                emit submitted();
            } else {
                fields_.at(i + 1)->setFocus();
            }
        });
        fields_.append(field);
    }
    // Width is fixed, so this grows or shrinks only the height to fit the field count. With no
    // names, only the title and buttons show and no field takes focus.
    adjustSize();
    show();
    raise();
    if (!fields_.isEmpty()) fields_.first()->setFocus();
}

}  // namespace kaleidra
