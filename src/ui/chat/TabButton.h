#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>

namespace kaleidra {

// One tab of the chat header: its label, emphasised on a faint background while
// selected, with either a red dot or a row of small team-coloured dots as marks.
class TabButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabButton(const QString& label, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setRedDot(bool shown);
    bool hasRedDot() const { return redDot_; }
    void setTeamDots(QList<QColor> colors);
    const QList<QColor>& teamDots() const { return teamDots_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateDescription();

    bool selected_ = false;
    bool redDot_ = false;
    QList<QColor> teamDots_;
};

}  // namespace kaleidra
