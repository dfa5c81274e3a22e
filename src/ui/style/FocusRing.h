#pragma once

#include <QPointer>
#include <QWidget>

namespace kaleidra {

// A visible ring around whichever control inside `root` has the keyboard focus,
// drawn over it (never taking clicks). Buttons styled without borders show no
// focus of their own; this one frame works for all of them, in every theme.
class FocusRing final : public QWidget {
    Q_OBJECT
public:
    explicit FocusRing(QWidget* root);
    ~FocusRing() override;

    // The control the ring is around, none when hidden.
    QWidget* target() const { return isVisible() ? target_.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();

    QWidget* root_;
    QPointer<QWidget> target_;
};

}  // namespace kaleidra
