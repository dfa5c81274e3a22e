/*
 * Builds the shared card of the help and legal dialogs: a header row with icon, title and close
 * button above a transparent scroll area whose column subclasses fill through content(),
 * addHeading() and addParagraph(). The card paints its own rounded dark background and reports a
 * height for a given width so a DialogOverlay can size it; the close button acts only when the
 * card's parent is that overlay.
 */
#include "InfoDialog.h"

#include "ui/style/Buttons.h"
#include "ui/style/DialogOverlay.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kCard(0x1E, 0x1E, 0x1E);
}

InfoDialog::InfoDialog(Icon icon, const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("infoDialog"));
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 12, 16);
    layout->setSpacing(8);

    header_ = new QWidget(this);
    auto* header = new QHBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    auto* iconLabel = new QLabel(header_);
    iconLabel->setPixmap(Icons::pixmap(icon, 26, QColor(0x42, 0xA5, 0xF5), devicePixelRatioF()));
    header->addWidget(iconLabel);
    header->addWidget(makeLabel(title, 15, QFont::Bold, Qt::white, header_), 1);
    auto* close = Button::iconButton(Icon::Close, QStringLiteral("Cerrar"), header_);
    close->setColors(Qt::transparent, Qt::white);
    close->setObjectName(QStringLiteral("dialogClose"));
    connect(close, &QPushButton::clicked, this, [this] {
        // The cast gives null when the parent is not a DialogOverlay, and the click then does
        // nothing.
        if (auto* overlay = qobject_cast<DialogOverlay*>(parentWidget())) overlay->close();
    });
    header->addWidget(close);
    layout->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeScrollAreaTransparent(scroll_);
    contentWidget_ = new QWidget();
    content_ = new QVBoxLayout(contentWidget_);
    content_->setContentsMargins(0, 0, 8, 0);
    content_->setSpacing(8);
    scroll_->setWidget(contentWidget_);
    layout->addWidget(scroll_, 1);
}

DialogOverlay* InfoDialog::openOver(QWidget* anchor) { return DialogOverlay::open(anchor, this, kMaxSize); }

void InfoDialog::addHeading(const QString& text, const QColor& color) {
    content_->addSpacing(6);
    content_->addWidget(makeLabel(text, 11.5, QFont::Bold, color, contentWidget_));
}

void InfoDialog::addParagraph(const QString& text) {
    content_->addWidget(makeLabel(text, 10, QFont::Normal, QColor(255, 255, 255, 200), contentWidget_));
}

int InfoDialog::heightForWidth(int width) const {
    const QMargins m = layout()->contentsMargins();
    // Width left for the content column: both outer side margins and 8 more pixels come off, so at
    // 550 wide this is 550 - 20 - 12 - 8 = 510.
    const int inner = width - m.left() - m.right() - 8;
    // Header height, one layout spacing, the content's whole height at that width and 4 spare
    // pixels, so the result is the height that shows all content without scrolling.
    return m.top() + m.bottom() + header_->sizeHint().height() + layout()->spacing() +
           contentWidget_->layout()->totalHeightForWidth(inner) + 4;
}

QSize InfoDialog::sizeHint() const { return {kMaxSize.width(), heightForWidth(kMaxSize.width())}; }

void InfoDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 25), 1));
    painter.setBrush(kCard);
    // The half-pixel inset puts the 1 px antialiased border on pixel centres, fully inside the
    // widget's rect.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace kaleidra
