/*
 * Shows a card centred over a dimmed window. The overlay becomes a child covering the whole
 * top-level window and reparents the card into itself. It watches the window for resizes so it can
 * place both again. Clicks outside the card and Escape close it while dismissible_ is set. Closing
 * emits closed(), and WA_DeleteOnClose then deletes the overlay and, with it, the card that is now
 * its child.
 */
#include "DialogOverlay.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kaleidra {

DialogOverlay* DialogOverlay::open(QWidget* anchor, QWidget* card, QSize maxSize) {
    auto* overlay = new DialogOverlay(anchor->window(), card, maxSize);
    overlay->show();
    overlay->raise();
    // Focus goes to the overlay, which has StrongFocus, so Escape reaches keyPressEvent.
    overlay->setFocus();
    return overlay;
}

DialogOverlay::DialogOverlay(QWidget* window, QWidget* card, QSize maxSize)
    : QWidget(window), card_(card), maxSize_(maxSize) {
    setObjectName(QStringLiteral("dialogOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    card_->setParent(this);
    window->installEventFilter(this);
    place();
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void DialogOverlay::place() {
    setGeometry(parentWidget()->rect());
    const int margin = 24;
    // Example: a 600×500 window with maxSize 480×900 leaves room of 552×452. The width is min(480,
    // 552) = 480. The height is the smallest of 900, 452 and the card's need, which is the larger
    // of its height for 480 px and its size hint. A card needing 300 px gets 300, and one needing
    // 700 gets 452. Room never drops below 100 px per side.
    const QSize room(qMax(100, width() - 2 * margin), qMax(100, height() - 2 * margin));
    const QSize size(qMin(maxSize_.width(), room.width()),
                     qMin(qMin(maxSize_.height(), room.height()), qMax(card_->heightForWidth(maxSize_.width()),
                                                                       card_->sizeHint().height())));
    card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
    if (dismissible_ && !card_->geometry().contains(event->position().toPoint())) close();
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (dismissible_) close();
        // Escape is consumed even when the overlay is not dismissible, so it never passes on to
        // the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogOverlay::closeEvent(QCloseEvent* event) {
    emit closed();
    event->accept();
}

void DialogOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

}  // namespace kaleidra
