/*
 * Draws a pill-shaped label: an optional icon label and a text label in a horizontal row over a
 * rounded fill. The colours live in background_ and foreground_. restyle() puts the foreground
 * into the text palette and redraws the icon in it, then paintEvent fills the pill with
 * background_.
 */
#include "Chip.h"

#include "Fonts.h"
#include "InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kaleidra {

Chip::Chip(std::optional<Icon> icon, const QString& text, QWidget* parent) : QWidget(parent), icon_(icon) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 12, 4);
    layout->setSpacing(6);
    if (icon) {
        iconLabel_ = new QLabel(this);
        layout->addWidget(iconLabel_);
    }
    textLabel_ = new QLabel(text, this);
    textLabel_->setFont(Fonts::ui(9, QFont::DemiBold));
    layout->addWidget(textLabel_);
    // Maximum horizontally: the chip never grows wider than its contents.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    restyle();
}

void Chip::setText(const QString& text) { textLabel_->setText(text); }
QString Chip::text() const { return textLabel_->text(); }

void Chip::setColors(const QColor& background, const QColor& foreground) {
    background_ = background;
    foreground_ = foreground;
    restyle();
}

void Chip::restyle() {
    setTextColor(textLabel_, foreground_);
    // iconLabel_ exists only when an icon was given, so *icon_ is set whenever it is non-null. The
    // glyph is drawn at 14 px for the widget's device pixel ratio.
    if (iconLabel_) iconLabel_->setPixmap(Icons::pixmap(*icon_, 14, foreground_, devicePixelRatioF()));
    update();
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    // A radius of half the height makes both ends fully round; a 24 px tall chip gets 12 px radii.
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
}

}  // namespace kaleidra
