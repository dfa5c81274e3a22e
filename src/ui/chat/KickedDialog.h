#pragma once

#include <QWidget>

class QPushButton;

namespace kaleidra {

// The notice shown when an administrator expels the user from the server: over
// the whole window, closed by nothing but its one button, which ends the program.
class KickedDialog final : public QWidget {
    Q_OBJECT
public:
    KickedDialog(const QString& reason, QWidget* parent);

    QPushButton* closeButton() const { return close_; }

signals:
    void closeApplication();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* card_;
    QPushButton* close_;
};

}  // namespace kaleidra
