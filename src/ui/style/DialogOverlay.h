#pragma once

#include <QWidget>

namespace kaleidra {

// A modal dialog drawn inside the window: a dark veil over everything and a card
// in the centre. A click on the veil outside the card, or Escape, closes it; so
// does close(). It deletes itself once closed.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    // Shows `card` above the window of `anchor`; the card is at most `maxSize`
    // and keeps a margin to the window's edges.
    static DialogOverlay* open(QWidget* anchor, QWidget* card, QSize maxSize);

    QWidget* card() const { return card_; }
    // Off: neither a click on the veil nor Escape closes it, only close().
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    DialogOverlay(QWidget* window, QWidget* card, QSize maxSize);
    void place();

    QWidget* card_;
    QSize maxSize_;
    bool dismissible_ = true;
};

}  // namespace kaleidra
