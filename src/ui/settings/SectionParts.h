#pragma once

#include "ui/style/Icons.h"

#include <QLabel>
#include <QWidget>

class QVBoxLayout;

namespace kaleidra::settingsui {

// Pieces every settings section is made of, all coloured through the palette so
// they follow the theme: headings in its text colour, boxes in translucent
// shades of it, separators as thin lines.

// A section heading: bold, the theme's text colour.
QLabel* heading(const QString& text, QWidget* parent = nullptr);
// A one-pixel line in a faint shade of the text colour.
QWidget* separator(QWidget* parent = nullptr);
// An icon glyph label in a fixed colour or (without one) the text colour.
QLabel* iconLabel(Icon icon, int pixels, QWidget* parent = nullptr, const QColor& color = QColor());

// A rounded box filled and bordered with faint shades of the theme's text colour.
class Box : public QWidget {
    Q_OBJECT
public:
    explicit Box(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return layout_; }
    // Border in this colour instead of the faint one (none: back to faint).
    void setBorderColor(const QColor& color, qreal width = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QColor border_;
    qreal borderWidth_ = 1.0;
};

}  // namespace kaleidra::settingsui
