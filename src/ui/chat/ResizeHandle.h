#pragma once

#include <QPoint>
#include <QWidget>

namespace kaleidra {

// The 32 x 32 grip in the panel's bottom-right corner: two diagonal strokes,
// white at 50 %, and the diagonal resize cursor. Reports each pointer step.
class ResizeHandle final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 32;

    explicit ResizeHandle(QWidget* parent = nullptr);

signals:
    void resized(qreal dx, qreal dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    QPointF last_;
};

}  // namespace kaleidra
