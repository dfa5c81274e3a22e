#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace kaleidra {

// A full page with a solid background and a scrolling column, centred, at most
// `maxWidth` wide; add the screen's content to column().
class CentredColumnPage : public QWidget {
    Q_OBJECT
public:
    CentredColumnPage(const QColor& background, int maxWidth, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    QWidget* columnWidget() const { return columnWidget_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QWidget* columnWidget_;
    QVBoxLayout* column_;
};

}  // namespace kaleidra
