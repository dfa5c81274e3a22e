/*
 * Holds the shared label and palette helpers and the tinted InfoBox. makeLabel fixes a label's
 * text colour through the palette, while makeThemedLabel points it at a palette role instead. Both
 * give plain, wrapping text in the interface font. InfoBox stacks an optional heading row and
 * later content in one vertical layout and paints its own rounded tint from the single colour it
 * is given.
 */
#include "InfoBox.h"

#include "Fonts.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra {

QLabel* makeLabel(const QString& text, qreal pointSize, QFont::Weight weight, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::ui(pointSize, weight));
    label->setWordWrap(true);
    label->setAlignment(alignment);
    // PlainText keeps any markup in the text from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    setTextColor(label, color);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    // Only this role is set: every other colour still comes from the window's theme.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    // Text is set along with WindowText so widgets that draw with Text take the colour too.
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void makeScrollAreaTransparent(QAbstractScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(palette);
    // Both autofills are off, so neither the area nor its viewport paints over what lies behind.
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
}

QLabel* makeThemedLabel(const QString& text, qreal pointSize, QFont::Weight weight, QPalette::ColorRole role,
                        QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::ui(pointSize, weight));
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    // No colour is copied: the label reads the role from its palette when it paints, so theme
    // changes reach it.
    label->setForegroundRole(role);
    return label;
}

InfoBox::InfoBox(const QColor& color, std::optional<Icon> icon, const QString& heading, QWidget* parent)
    : QWidget(parent), color_(color) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 14, 16, 14);
    layout_->setSpacing(10);
    // The heading row is built only when there is an icon or heading text; with neither, the
    // content starts at the top margin.
    if (icon || !heading.isEmpty()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        if (icon) {
            auto* iconLabel = new QLabel(this);
            // The icon and heading use the box colour lightened to 130 % so they stand out against
            // the 15 % tint.
            iconLabel->setPixmap(Icons::pixmap(*icon, 20, color.lighter(130), devicePixelRatioF()));
            // AlignTop keeps the icon level with the first line when the heading wraps.
            row->addWidget(iconLabel, 0, Qt::AlignTop);
        }
        if (!heading.isEmpty()) row->addWidget(makeLabel(heading, 11, QFont::Bold, color.lighter(130), this), 1);
        layout_->addLayout(row);
    }
}

void InfoBox::addWidget(QWidget* widget, Qt::Alignment alignment) { layout_->addWidget(widget, 0, alignment); }

QLabel* InfoBox::addText(const QString& text, qreal pointSize, const QColor& color) {
    auto* label = makeLabel(text, pointSize, QFont::Normal, color, this);
    layout_->addWidget(label);
    return label;
}

void InfoBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    // setAlphaF replaces any alpha of the given colour rather than scaling it, so the fill gets
    // alpha about 38 and the border about 77.
    fill.setAlphaF(0.15);
    QColor border = color_;
    border.setAlphaF(0.3);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half-pixel inset puts the 1 px border on whole pixels, so it draws crisp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace kaleidra
