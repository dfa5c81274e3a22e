#pragma once

#include "Icons.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class QLabel;

namespace kaleidra {

// A tinted box (the colour at 15 % with a 30 % border) with an optional heading
// of an icon and bold text; add the content below with addWidget()/addText().
class InfoBox : public QWidget {
    Q_OBJECT
public:
    InfoBox(const QColor& color, std::optional<Icon> icon, const QString& heading, QWidget* parent = nullptr);

    void addWidget(QWidget* widget, Qt::Alignment alignment = {});
    QLabel* addText(const QString& text, qreal pointSize = 10, const QColor& color = QColor(255, 255, 255, 220));
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QVBoxLayout* layout_;
};

// A label with the interface font, colour and wrapping set in one call.
QLabel* makeLabel(const QString& text, qreal pointSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

}  // namespace kaleidra
