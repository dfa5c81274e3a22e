#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kaleidra {

// Circular progress indicator of undetermined length. It animates only while
// visible, so a hidden one costs nothing.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int side = 36);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer frames_;
    QColor color_ = Qt::white;
    int side_;
    int angle_ = 0;
};

}  // namespace kaleidra
