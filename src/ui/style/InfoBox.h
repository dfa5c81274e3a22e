#pragma once

#include "Icons.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class QAbstractScrollArea;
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

// A plain-text label with the interface font, a fixed colour and wrapping.
QLabel* makeLabel(const QString& text, qreal pointSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The same with the colour of a palette role, so it follows the theme
// (WindowText: the theme's text; PlaceholderText: its secondary text).
QLabel* makeThemedLabel(const QString& text, qreal pointSize, QFont::Weight weight, QPalette::ColorRole role,
                        QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// Lets whatever is behind a scroll area show through it (only the background
// roles are set, so text and controls still follow the theme).
void makeScrollAreaTransparent(QAbstractScrollArea* area);
// Sets a widget's text colour through its palette (never a style sheet, which
// would cut the widget and its children off from theme changes).
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace kaleidra
