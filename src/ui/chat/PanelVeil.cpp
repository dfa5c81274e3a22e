/*
 * Puts a dimming layer over a chat panel with a dark rounded card centred on it, plus two small
 * helpers for plain-text labels and coloured buttons. The veil watches its parent panel's resize
 * events, so the veil and card are re-placed whenever the panel changes size. Callers fill the
 * card through cardLayout() or addTitleRow(), then call relayout() so the card's height follows
 * its content. Escape clicks the dismiss button. When the veil is shown, keyboard focus moves to
 * the first tab-focusable control in the card.
 */
#include "ui/chat/PanelVeil.h"

#include <QEvent>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Paints its own translucent rounded background. The half-pixel inset keeps the 1 px border on
// pixel centres, so its outer edge is not clipped by the widget bounds.
class Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.setBrush(QColor(0x1E, 0x1E, 0x1E, 245));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};
}  // namespace

// Uses plain text with no interaction flags, so markup or URLs in the text are shown literally and
// are never clickable. An empty style falls back to white text on a transparent background.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    label->setStyleSheet(style.isEmpty() ? QStringLiteral("color:white;background:transparent;") : style);
    return label;
}

// The hover colour is the same colour at 115 % brightness. The text also serves as the accessible
// name.
QPushButton* colorButton(const QString& text, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:6px;"
                                         "padding:6px 14px;font-weight:bold;}"
                                         "QPushButton:hover{background:%2;}")
                              .arg(color.name(), color.lighter(115).name()));
    return button;
}

// place() runs here with the card still empty, so content added later needs relayout(). raise()
// stacks the veil above panel children created before it.
PanelVeil::PanelVeil(QWidget* panel, QSize maxSize, bool fill) : QWidget(panel), maxSize_(maxSize), fill_(fill) {
    setFocusPolicy(Qt::StrongFocus);
    card_ = new Card(this);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(12, 10, 12, 12);
    cardLayout_->setSpacing(8);
    panel->installEventFilter(this);
    place();
    raise();
}

// `closeButton` may be null. Only the first close button becomes the Escape target, and only if no
// dismiss button was set earlier.
QLabel* PanelVeil::addTitleRow(const QString& title, QPushButton** closeButton) {
    auto* row = new QHBoxLayout();
    QLabel* label = plainLabel(title, card_, QStringLiteral("color:white;font-weight:bold;font-size:14px;"));
    row->addWidget(label, 1);
    auto* close = new QPushButton(QStringLiteral("✕"), card_);
    close->setAccessibleName(QStringLiteral("Cerrar"));
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(26, 26);
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;background:transparent;border:none;font-size:14px;}"
                                        "QPushButton:hover{background:rgba(255,255,255,30);border-radius:13px;}"));
    row->addWidget(close);
    cardLayout_->addLayout(row);
    if (closeButton) *closeButton = close;
    if (!dismiss_) dismiss_ = close;
    return label;
}

// Only the parent panel's resize triggers placement, and the event is never swallowed.
bool PanelVeil::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

// Clicking the button makes Escape run the same slots as a mouse click. Without a dismiss button,
// the key follows normal handling.
void PanelVeil::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && dismiss_) {
        dismiss_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelVeil::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard moves into the popup, so Tab walks its controls and Escape closes it.
    if (!isAncestorOf(QApplication::focusWidget())) {
        QWidget* first = card_->nextInFocusChain();
        // Walks the focus chain from the card until it loops back to the card or reaches a
        // descendant that accepts Tab focus. If nothing qualifies, the veil takes focus itself, so
        // it still receives Escape.
        while (first && first != card_ && (!card_->isAncestorOf(first) || !(first->focusPolicy() & Qt::TabFocus))) {
            first = first->nextInFocusChain();
        }
        if (first && card_->isAncestorOf(first)) {
            first->setFocus(Qt::TabFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

// Example: a 420×460 panel, maxSize 380×300, a 150 px hint height and fill off give width min(380,
// 404) = 380 and height min(300, 150, 444) = 150, with the card at (20, 155). The 16 px keeps an 8
// px margin on each side of a small panel.
void PanelVeil::place() {
    QWidget* panel = parentWidget();
    setGeometry(panel->rect());
    const QSize hint = card_->sizeHint().expandedTo(card_->minimumSizeHint());
    const int width = std::min(maxSize_.width(), std::max(0, panel->width() - 16));
    const int height = std::min({maxSize_.height(), fill_ ? maxSize_.height() : hint.height(), std::max(0, panel->height() - 16)});
    card_->setGeometry(QRect((panel->width() - width) / 2, (panel->height() - height) / 2, width, height));
}

void PanelVeil::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Alpha 138 of 255 dims the panel to about 54 % black.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

}  // namespace kaleidra
