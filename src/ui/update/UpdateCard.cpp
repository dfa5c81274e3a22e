/*
 * Lays out the card shared by the update dialogs. It has a header row with a 28 px icon and a
 * heading over an optional subtitle, a content column that stretches, and a button row aligned to
 * the right. Subclasses fill the card through content() and buttons(). openOver hands the card to
 * DialogOverlay, and closeDialog closes whichever overlay is the card's parent.
 */
#include "UpdateCard.h"

#include "ui/style/DialogOverlay.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kCard(0x1E, 0x1E, 0x1E);
}

UpdateCard::UpdateCard(Icon icon, const QColor& iconColor, const QString& heading, QWidget* parent)
    : QWidget(parent) {
    // The heading also serves as the accessible name, even when no heading label is shown.
    setAccessibleName(heading);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 14);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    icon_ = new QLabel(this);
    // icon_ must exist before setIcon runs, since setIcon writes into it.
    setIcon(icon, iconColor);
    header->addWidget(icon_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    if (!heading.isEmpty()) titles->addWidget(makeLabel(heading, 14, QFont::Bold, Qt::white, this));
    subtitle_ = makeLabel(QString(), 10, QFont::Normal, QColor(255, 255, 255, 160), this);
    // The subtitle stays hidden until setSubtitle receives a non-empty text.
    subtitle_->hide();
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    content_ = new QVBoxLayout();
    content_->setSpacing(8);
    // A stretch factor of 1 lets the content take the spare height, which keeps the buttons at the
    // bottom.
    layout->addLayout(content_, 1);

    buttons_ = new QHBoxLayout();
    buttons_->setSpacing(8);
    // The leading stretch pushes every button added later to the right edge.
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
}

void UpdateCard::setSubtitle(const QString& text) {
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

void UpdateCard::setIcon(Icon icon, const QColor& color) {
    // The pixmap uses the device pixel ratio at the time of the call.
    icon_->setPixmap(Icons::pixmap(icon, 28, color, devicePixelRatioF()));
}

DialogOverlay* UpdateCard::openOver(QWidget* anchor, QSize maxSize) {
    return DialogOverlay::open(anchor, this, maxSize);
}

void UpdateCard::closeDialog() {
    // Does nothing when the card is not directly inside a DialogOverlay.
    if (auto* overlay = qobject_cast<DialogOverlay*>(parentWidget())) overlay->close();
}

void UpdateCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 25), 1));
    painter.setBrush(kCard);
    // The half-pixel inset keeps the 1 px border on whole pixels and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace kaleidra
