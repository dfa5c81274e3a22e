#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kaleidra {

// A layer over the chat panel: the panel dimmed behind it (black at 54 %) and a
// dark rounded card centred on it, at most `maxSize`. It follows the panel's size.
class PanelVeil : public QWidget {
    Q_OBJECT
public:
    // `fill`: the card takes its whole maximum height (lists), else what it needs.
    PanelVeil(QWidget* panel, QSize maxSize, bool fill = false);
    // After the card's content changed size.
    void relayout() { place(); }

    QWidget* card() const { return card_; }
    QVBoxLayout* cardLayout() const { return cardLayout_; }
    // A title row with a close button ("Cerrar"); returns the title label.
    QLabel* addTitleRow(const QString& title, QPushButton** closeButton);
    // What Escape presses; the title row's close button unless set otherwise.
    void setDismissButton(QPushButton* button) { dismiss_ = button; }
    QPushButton* dismissButton() const { return dismiss_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* card_;
    QVBoxLayout* cardLayout_;
    QSize maxSize_;
    bool fill_;
    QPushButton* dismiss_ = nullptr;
};

// A plain-text label: what other players wrote never becomes rich text or a link.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style = {});

// A flat button in `color` with white text.
QPushButton* colorButton(const QString& text, const QColor& color, QWidget* parent);

}  // namespace kaleidra
