/*
 * Shows a dark, scrollable list of command suggestions between the message list and the composer.
 * setEntries() rebuilds one button row per entry only when the list really changes. Each row emits
 * chosen() with its own text, and the box resizes through heightFor() and hides itself when the
 * list is empty. Neither the rows nor the scroll area take focus, so typing stays in the composer
 * while the user clicks a suggestion.
 */
#include "ui/chat/CommandSuggestions.h"

#include "ui/style/Fonts.h"
#include "ui/style/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
constexpr char16_t kArrowForward = 0xe5c8;

// One suggestion: the action's text and a forward arrow; the whole row is the button.
class SuggestionRow final : public QPushButton {
public:
    SuggestionRow(const QString& text, bool divider, QWidget* parent) : QPushButton(parent) {
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(CommandSuggestions::kRowHeight);
        // A click on a row must not pull keyboard focus away from the composer.
        setFocusPolicy(Qt::NoFocus);
        // The thin line between entries is the top border of every entry but the first.
        setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;%1}"
                                     "QPushButton:hover{background:rgba(255,255,255,20);}")
                          .arg(divider ? QStringLiteral("border-top:1px solid rgba(255,255,255,25);") : QString()));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        QFont font = Fonts::ui(10);
        font.setPixelSize(13);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
        // Both labels let clicks through to the button underneath, so the whole row responds to a
        // click.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* arrow = new QLabel(QString(QChar(kArrowForward)), this);
        arrow->setFont(Icons::font(16));
        arrow->setStyleSheet(QStringLiteral("color:rgba(255,255,255,150);background:transparent;"));
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 1);
        layout->addWidget(arrow);
    }
};
}  // namespace

CommandSuggestions::CommandSuggestions(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("commandSuggestions"));
    setStyleSheet(QStringLiteral("#commandSuggestions{background:rgba(20,20,20,235);border-radius:8px;"
                                 "border:1px solid rgba(255,255,255,30);}"));
    setMinimumWidth(kMinWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 6);
    // The scroll area lets the list scroll once the rows exceed kMaxHeight.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);  // the composer keeps the keyboard
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll->setWidget(rows_);
    rows_->setAutoFillBackground(false);  // setWidget turns it on
    outer->addWidget(scroll);
    setAccessibleName(QStringLiteral("Sugerencias"));
    // Hidden until setEntries() gets a non-empty list.
    hide();
}

int CommandSuggestions::heightFor(int count) {
    // Examples: 2 entries give 2·44+12 = 100; 4 entries give 188, clamped to 160, and the rest
    // scrolls. Any count of zero or less is multiplied by 0, so the result is 0.
    return std::clamp(count * kRowHeight + 12, 0, kMaxHeight) * (count > 0 ? 1 : 0);
}

void CommandSuggestions::setEntries(const QStringList& entries) {
    // An unchanged list keeps its rows. A click whose handler sets the same entries again
    // therefore does not destroy the button being clicked.
    if (entries == entries_) return;
    entries_ = entries;
    buttons_.clear();
    // This loop also takes out the stretch added last time. It has no widget, so only the item
    // itself is deleted.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // A row may be the one whose click got us here: it goes once that click is over.
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < entries_.size(); ++i) {
        const QString entry = entries_.at(i);
        auto* row = new SuggestionRow(entry, i > 0, rows_);
        connect(row, &QPushButton::clicked, this, [this, entry] { emit chosen(entry); });
        rowsLayout_->addWidget(row);
        buttons_.append(row);
    }
    // The trailing stretch keeps the rows packed at the top when the box is taller than they are.
    rowsLayout_->addStretch();
    setFixedHeight(heightFor(static_cast<int>(entries_.size())));
    // An empty list hides the whole box, matching the zero height from heightFor().
    setVisible(!entries_.isEmpty());
}

}  // namespace kaleidra
