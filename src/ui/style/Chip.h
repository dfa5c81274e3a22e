#pragma once

#include "Icons.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace kaleidra {

// A small rounded label with an optional leading icon (a server name, a count).
class Chip : public QWidget {
    Q_OBJECT
public:
    Chip(std::optional<Icon> icon, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setColors(const QColor& background, const QColor& foreground);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    std::optional<Icon> icon_;
    QLabel* iconLabel_ = nullptr;
    QLabel* textLabel_;
    QColor background_{255, 255, 255, 30};
    QColor foreground_ = Qt::white;
};

}  // namespace kaleidra
