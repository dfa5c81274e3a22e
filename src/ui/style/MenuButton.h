#pragma once

#include <QPushButton>

namespace kaleidra {

// A button that opens a pop-up menu of its own actions (QWidget::actions()).
// Pop-up menus are not part of the accessibility tree, so a screen reader could
// never reach their entries; the button offers each enabled entry as an
// accessible action of its own, beside the ordinary press.
class MenuButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The entries a reader may trigger: enabled, not separators, with a text.
    QList<QAction*> menuEntries() const;

    // Teaches the accessibility layer about MenuButton; call once per application.
    static void installAccessibility();
};

}  // namespace kaleidra
