#include "ListSettingsSection.h"

#include "SectionParts.h"
#include "ui/style/Buttons.h"
#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>

namespace kaleidra {

ListSettingsSection::ListSettingsSection(const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(settingsui::heading(title, this));

    auto* box = new settingsui::Box(this);
    scroll_ = new QScrollArea(box);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAccessibleName(title);
    // Tab goes to the rows' buttons, not to the list around them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    makeScrollAreaTransparent(scroll_);
    auto* inner = new QWidget(scroll_);
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll_->setWidget(inner);
    box->content()->addWidget(scroll_);
    layout->addWidget(box);

    auto* entry = new QHBoxLayout();
    entry->setSpacing(8);
    // The field sits in a box of its own: the column behind it is see-through.
    auto* fieldBox = new settingsui::Box(this);
    field_ = new QLineEdit(fieldBox);
    field_->setFrame(false);
    field_->setPlaceholderText(hint);
    field_->setAccessibleName(hint);
    field_->setFont(Fonts::ui(10));
    field_->setMinimumHeight(38);
    field_->setTextMargins(8, 0, 8, 0);
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(fieldPalette);
    fieldBox->content()->addWidget(field_);
    entry->addWidget(fieldBox, 1);
    auto* add = Button::filled(QString(), Icon::Add, this);
    add->setAccessibleName(QStringLiteral("Añadir acción"));
    add->setToolTip(add->accessibleName());
    add->setFixedSize(40, 40);
    entry->addWidget(add);
    layout->addLayout(entry);

    connect(field_, &QLineEdit::textEdited, this, &ListSettingsSection::textEdited);
    connect(field_, &QLineEdit::returnPressed, this, &ListSettingsSection::addRequested);
    connect(add, &QPushButton::clicked, this, &ListSettingsSection::addRequested);
    setActions({});
}

void ListSettingsSection::setText(const QString& text) {
    if (field_->text() != text) field_->setText(text);
}

void ListSettingsSection::setActions(const QStringList& actions) {
    if (actions == actions_ && rows_->count() > 0) return;
    actions_ = actions;
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // Later: the remove button being clicked is one of them.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* inner = scroll_->widget();
    if (actions.isEmpty()) {
        auto* empty = makeThemedLabel(QStringLiteral("No hay acciones configuradas"), 10, QFont::Normal,
                                      QPalette::PlaceholderText, inner, Qt::AlignCenter);
        empty->setContentsMargins(12, 16, 12, 16);
        rows_->addWidget(empty);
    }
    // Rows made now would come last in the Tab order: they go right before the field,
    // after the last Tab stop ahead of the list (rows on their way out do not count).
    QWidget* before = field_->previousInFocusChain();
    while (before && before != window() &&
           (before->focusPolicy() == Qt::NoFocus || scroll_->isAncestorOf(before) || before == scroll_)) {
        before = before->previousInFocusChain();
    }
    if (before == window()) before = nullptr;
    for (int i = 0; i < actions.size(); ++i) {
        if (i > 0) rows_->addWidget(settingsui::separator(inner));
        auto* row = new QWidget(inner);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 2, 4, 2);
        auto* text = makeThemedLabel(actions[i], 10, QFont::Normal, QPalette::WindowText, row);
        line->addWidget(text, 1);
        auto* remove = Button::iconButton(Icon::RemoveCircle, QStringLiteral("Eliminar acción"), row);
        remove->setColors(Qt::transparent, QColor(0xFFEF5350));
        remove->setFixedSize(32, 32);
        remove->setIconPixelSize(18);
        remove->setAccessibleDescription(actions[i]);
        connect(remove, &QPushButton::clicked, this, [this, i] { emit removeRequested(i); });
        line->addWidget(remove);
        rows_->addWidget(row);
        if (before) {
            QWidget::setTabOrder(before, remove);
            before = remove;
        }
    }
    rows_->addStretch(1);
    // Rows made while the window shows stay hidden until the event loop shows them,
    // and the layout leaves hidden rows out of its height: show them now.
    for (int i = 0; i < rows_->count(); ++i) {
        if (QWidget* w = rows_->itemAt(i)->widget()) w->show();
    }
    inner->adjustSize();
    const int wanted = inner->sizeHint().height();
    scroll_->setFixedHeight(qMin(wanted, kMaxBoxHeight));
}

}  // namespace kaleidra
