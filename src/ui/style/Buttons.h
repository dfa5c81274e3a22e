#pragma once

#include "Icons.h"

#include <QPalette>
#include <QPushButton>

#include <optional>

namespace kaleidra {

// The program's buttons: filled, text-only, outlined, or a round icon button.
// Colours are either fixed or palette roles; with roles the button (and its icon)
// follows every theme change. Long labels are cut with an ellipsis. The accessible name is the label, or for an icon
// button the name given.
class Button : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Filled, Text, Outlined, IconOnly };

    Button(Kind kind, const QString& text, std::optional<Icon> icon = std::nullopt, QWidget* parent = nullptr);

    static Button* filled(const QString& text, std::optional<Icon> icon = std::nullopt, QWidget* parent = nullptr);
    static Button* textButton(const QString& text, std::optional<Icon> icon = std::nullopt,
                              QWidget* parent = nullptr);
    static Button* outlined(const QString& text, std::optional<Icon> icon = std::nullopt, QWidget* parent = nullptr);
    static Button* iconButton(Icon icon, const QString& accessibleName, QWidget* parent = nullptr);

    void setColors(const QColor& background, const QColor& foreground);
    void setRoles(QPalette::ColorRole background, QPalette::ColorRole foreground);
    void setPointSize(qreal pointSize, QFont::Weight weight = QFont::DemiBold);
    void setIconPixelSize(int pixels);
    void setGlyph(std::optional<Icon> icon);
    // The label's font shrinks until the text fits the button's width.
    void setShrinkToFit(bool shrink);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitText();
    int padding() const;
    QColor background() const;
    QColor foreground() const;

    Kind kind_;
    std::optional<Icon> icon_;
    std::optional<QColor> background_;
    std::optional<QColor> foreground_;
    QPalette::ColorRole backgroundRole_ = QPalette::Highlight;
    QPalette::ColorRole foregroundRole_ = QPalette::ButtonText;
    qreal pointSize_ = 10.5;
    QFont::Weight weight_ = QFont::DemiBold;
    int iconPixels_ = 20;
    bool shrink_ = false;
};

}  // namespace kaleidra
