/*
 * Builds a full-page widget whose content sits in a centred column inside a vertical scroll area,
 * painted over a solid colour. Stretches above and below centre short content vertically,
 * stretches on both sides centre the column, and the column's maximum width caps it on wide
 * windows.
 */
#include "EntryLayout.h"

#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kaleidra {

CentredColumnPage::CentredColumnPage(const QColor& background, int maxWidth, QWidget* parent)
    : QWidget(parent), background_(background) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable so the canvas follows the viewport's width; with the horizontal bar off, content
    // is squeezed to fit rather than scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeScrollAreaTransparent(scroll);
    outer->addWidget(scroll);

    auto* canvas = new QWidget();
    canvas->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(canvas);
    rows->setContentsMargins(24, 32, 24, 32);
    rows->addStretch(1);
    auto* centreRow = new QHBoxLayout();
    centreRow->addStretch(1);
    columnWidget_ = new QWidget(canvas);
    columnWidget_->setMaximumWidth(maxWidth);
    columnWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(columnWidget_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    // Stretch 100 against 1 on each side gives the column nearly all spare width until maxWidth
    // stops it; past that the two side stretches split the rest evenly.
    centreRow->addWidget(columnWidget_, 100);
    centreRow->addStretch(1);
    rows->addLayout(centreRow);
    rows->addStretch(1);
    scroll->setWidget(canvas);
}

// The canvas does not fill its own background, so this fill is what shows behind the column.
void CentredColumnPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

}  // namespace kaleidra
