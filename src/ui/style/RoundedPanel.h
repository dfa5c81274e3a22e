#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <optional>

namespace kaleidra {

// A rounded box with a fill, an optional border and an optional drop shadow; lay
// children out in it as in any widget. Without an explicit fill it uses a
// palette role, so it follows the theme.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget* parent = nullptr);

    void setFill(const QColor& color);
    void setFillRole(QPalette::ColorRole role, int alpha = 255);
    void setBorder(const QColor& color, qreal width = 1.0);
    void setRadius(qreal radius);
    void setShadow(qreal blurRadius, const QColor& color, const QPointF& offset = {0, 4});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> fill_;
    QPalette::ColorRole fillRole_ = QPalette::Base;
    int fillAlpha_ = 255;
    QColor border_ = Qt::transparent;
    qreal borderWidth_ = 0;
    qreal radius_ = 12;
};

// Diagonal gradient filling a whole page (top left to bottom right).
class GradientBackground : public QWidget {
    Q_OBJECT
public:
    GradientBackground(QList<QColor> stops, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QColor> stops_;
};

}  // namespace kaleidra
