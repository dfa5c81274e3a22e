/*
 * Makes the pop-up entries of a MenuButton reachable by screen readers through an accessibility
 * factory that wraps each MenuButton in a custom interface. The interface reports a pop-up, lists
 * the press action followed by the text of each entry from menuEntries(), and runs whichever one
 * is named. The list is rebuilt on every call, so it follows the button's current actions.
 */
#include "ui/style/MenuButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>

namespace kaleidra {

namespace {

class MenuButtonAccessible : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(MenuButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Marks the button as opening a pop-up, on top of whatever state the base interface
        // reports.
        s.hasPopup = true;
        return s;
    }

    // The press comes first, so a reader's default action still opens the menu.
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        for (QAction* entry : button()->menuEntries()) names << entry->text();
        return names;
    }

    QString localizedActionName(const QString& name) const override {
        // Entry names are already the entries' visible texts, so only the press name goes through
        // the base class's translation.
        return name == pressAction() ? QAccessibleWidget::localizedActionName(name) : name;
    }

    QString localizedActionDescription(const QString& name) const override {
        return name == pressAction() ? QAccessibleWidget::localizedActionDescription(name) : name;
    }

    void doAction(const QString& name) override {
        // A disabled button runs nothing, neither the press nor any entry.
        if (!button()->isEnabled()) return;
        if (name == pressAction()) {
            button()->click();
            return;
        }
        for (QAction* entry : button()->menuEntries()) {
            // Entries are matched by text; when two share a text, the first in actions() order is
            // triggered.
            if (entry->text() == name) {
                entry->trigger();
                return;
            }
        }
        // Any other name, one that is neither the press nor an entry, is left to the base class.
        QAccessibleWidget::doAction(name);
    }

private:
    MenuButton* button() const { return static_cast<MenuButton*>(widget()); }
};

QAccessibleInterface* menuButtonFactory(const QString& className, QObject* object) {
    // Answers only for the MenuButton class name and returns nullptr for any other, so that other
    // factories or the default interface handle it.
    if (className != QLatin1String(MenuButton::staticMetaObject.className())) return nullptr;
    auto* button = qobject_cast<MenuButton*>(object);
    return button ? new MenuButtonAccessible(button) : nullptr;
}

}  // namespace

QList<QAction*> MenuButton::menuEntries() const {
    QList<QAction*> entries;
    for (QAction* action : actions()) {
        // An entry without text could not be named or matched in doAction, so it is left out.
        if (action->isEnabled() && !action->isSeparator() && !action->text().isEmpty()) entries.append(action);
    }
    return entries;
}

void MenuButton::installAccessibility() {
    QAccessible::installFactory(menuButtonFactory);
}

}  // namespace kaleidra
