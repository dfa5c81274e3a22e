#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kaleidra {

// The owner's join-request popup: "<name> quiere unirse a tu escena" with
// "Aceptar" and "Rechazar". 336 logical pixels wide, in the panel's column.
class JoinRequestPopup final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 336;
    explicit JoinRequestPopup(QWidget* parent = nullptr);

    void setRequester(const QString& name);
    QString text() const;
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* rejectButton() const { return reject_; }

signals:
    void answered(bool accepted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
    QPushButton* accept_;
    QPushButton* reject_;
};

// A short outcome in white on black at 88 % opacity.
class OutcomePopup final : public QWidget {
    Q_OBJECT
public:
    explicit OutcomePopup(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
};

// The toast at the bottom of the panel: white text on the requested colour at
// 90 % opacity, 20 pixels from the bottom and the sides; clicks pass through.
class ToastView final : public QWidget {
    Q_OBJECT
public:
    explicit ToastView(QWidget* panel);
    void showToast(const QString& text, QColor color);
    QString text() const;
    QColor color() const { return color_; }
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
    QColor color_;
};

}  // namespace kaleidra
