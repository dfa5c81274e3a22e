/*
 * Draws a focus frame as a mouse-transparent child of root_ laid over the focused control. The
 * application's focusChanged signal drives follow(), which moves the event filter to the new
 * target. The filter places the ring again whenever the target moves, resizes, shows or hides.
 * target_ is a QPointer, so it becomes null if the control is deleted.
 */
#include "ui/style/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace kaleidra {

namespace {
// How far the ring reaches beyond the target on each side; the bright stroke is this wide less
// half a pixel.
constexpr int kWidth = 2;
}

FocusRing::FocusRing(QWidget* root) : QWidget(root), root_(root) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

FocusRing::~FocusRing() {
    if (target_) target_->removeEventFilter(this);
}

void FocusRing::follow(QWidget* focused) {
    if (target_) target_->removeEventFilter(this);
    target_ = nullptr;
    // Text fields draw their own focus (a lighter border and the caret).
    if (!focused || focused == root_ || !root_->isAncestorOf(focused) || focused->inherits("QLineEdit") ||
        focused->inherits("QPlainTextEdit")) {
        hide();
        return;
    }
    target_ = focused;
    target_->installEventFilter(this);
    place();
}

void FocusRing::place() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    const QPoint at = target_->mapTo(root_, QPoint(0, 0));
    // Example: a 100×30 button at (40,10) in root gives a ring at (38,8) sized 104×34.
    setGeometry(QRect(at, target_->size()).adjusted(-kWidth, -kWidth, kWidth, kWidth));
    show();
    // raise() lifts the ring above root's other children, so it draws over the target.
    raise();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: place(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark edge outside a bright one: seen on light and dark themes alike.
    painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // The yellow stroke sits 1 px further in with a radius 1 smaller, so the two rounded outlines
    // stay parallel.
    painter.setPen(QPen(QColor(0xFF, 0xD6, 0x00), kWidth - 0.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
}

}  // namespace kaleidra
