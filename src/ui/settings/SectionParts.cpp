/*
 * Supplies small parts shared by the settings sections: a heading label, a 1 px separator line, an
 * icon glyph label and Box, a rounded panel with a vertical layout for content. The faint colours
 * are read from the widget's own palette at paint time, as the window text colour at low alpha.
 * They therefore follow a theme change without being set again.
 */
#include "SectionParts.h"

#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra::settingsui {

namespace {
// Returns the window text colour with the given alpha, for example 13 of 255 for a faint fill.
QColor faint(const QWidget* widget, int alpha) {
    QColor c = widget->palette().color(QPalette::WindowText);
    c.setAlpha(alpha);
    return c;
}

class Line : public QWidget {
public:
    explicit Line(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), faint(this, 30));
    }
};

class IconGlyph : public QLabel {
public:
    IconGlyph(Icon icon, int pixels, const QColor& color, QWidget* parent)
        : QLabel(Icons::glyph(icon), parent), color_(color) {
        setFont(Icons::font(pixels));
        setFixedSize(pixels + 4, pixels + 4);
        setAlignment(Qt::AlignCenter);
        // An invalid colour leaves the text colour alone, so the glyph keeps its palette's colour.
        if (color_.isValid()) setTextColor(this, color_);
    }
    void setColor(const QColor& color) {
        color_ = color;
        if (color_.isValid()) setTextColor(this, color_);
    }

private:
    QColor color_;
};
}  // namespace

QLabel* heading(const QString& text, QWidget* parent) {
    return makeThemedLabel(text, 13, QFont::Bold, QPalette::WindowText, parent);
}

QWidget* separator(QWidget* parent) { return new Line(parent); }

QLabel* iconLabel(Icon icon, int pixels, QWidget* parent, const QColor& color) {
    return new IconGlyph(icon, pixels, color, parent);
}

Box::Box(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void Box::setBorderColor(const QColor& color, qreal width) {
    border_ = color;
    borderWidth_ = width;
    update();
}

void Box::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insets by half the pen width so the stroke stays inside the widget; a 2 px border moves the
    // rectangle 1 px in on each side.
    const qreal inset = borderWidth_ / 2.0;
    painter.setBrush(faint(this, 13));
    // Without a set border colour, the outline is the window text colour at alpha 26.
    painter.setPen(QPen(border_.isValid() ? border_ : faint(this, 26), borderWidth_));
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
}

}  // namespace kaleidra::settingsui
