/*
 * Shows a short-lived message bar as a child of its host. showMessage cancels any pending hide,
 * schedules a new one-shot hide after kShowFor on the Scheduler, and places and raises the bar. An
 * event filter on the host re-places the bar whenever the host is resized.
 */
#include "SnackBar.h"

#include "Fonts.h"
#include "InfoBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace kaleidra {

SnackBar::SnackBar(Scheduler& scheduler, QWidget* host) : QWidget(host), scheduler_(scheduler) {
    setObjectName(QStringLiteral("snackBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("snackBarText"));
    label_->setWordWrap(true);
    label_->setFont(Fonts::ui(10));
    setTextColor(label_, Qt::white);
    layout->addWidget(label_);
    hide();
    // host is used as the parent and here, so it must not be null.
    host->installEventFilter(this);
}

SnackBar::~SnackBar() { scheduler_.cancel(hideTimer_); }

void SnackBar::showMessage(const QString& text, const QColor& background) {
    background_ = background;
    label_->setText(text);
    // Cancelling first makes a new message restart the full display time instead of inheriting the
    // old timer.
    scheduler_.cancel(hideTimer_);
    hideTimer_ = scheduler_.singleShot(kShowFor, this, [this] {
        // The id is cleared before hiding, so later cancels do not target a timer that has already
        // fired.
        hideTimer_ = Scheduler::kNoTimer;
        hide();
    });
    place();
    show();
    raise();
}

QString SnackBar::text() const { return isVisible() ? label_->text() : QString(); }

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::place() {
    QWidget* host = parentWidget();
    // The bar is at most 640 px wide and keeps 16 px from each side. For example, a 400 px host
    // gets a 368 px bar at x 16.
    const int width = qMin(host->width() - 32, 640);
    // The height follows the wrapped label when the layout reports heightForWidth, otherwise
    // sizeHint, and is never below 48.
    const int height = qMax(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    // The bar sits 24 px above the host's bottom edge.
    setGeometry((host->width() - width) / 2, host->height() - height - 24, width, height);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(rect(), 6, 6);
}

}  // namespace kaleidra
