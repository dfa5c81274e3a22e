/*
 * Shows the appearance section: a heading, a box of ThemeRow buttons separated by thin lines, and
 * an import button. rebuild empties the list and creates one row per theme from ThemeService. It
 * runs once in the constructor and again on every notification from the service. Clicking a row or
 * confirming a delete only asks the service for the change; the list redraws when the service
 * notifies. Import goes through the dialog, then the service, then the notify callback.
 */
#include "ThemeSettingsSection.h"

#include "SectionParts.h"
#include "ThemeDialogs.h"
#include "core/theme/ThemeService.h"
#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra {

namespace {

constexpr int kCircle = 24;

// The theme's primary colour as a 24 px circle.
class Swatch : public QWidget {
public:
    // Transparent for mouse events, so presses on the circle reach the row.
    Swatch(const QColor& color, bool ringed, QWidget* parent) : QWidget(parent), color_(color), ringed_(ringed) {
        setFixedSize(kCircle, kCircle);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color_);
        // The current theme gets an opaque 2 px white ring; every other theme gets a faint 1 px
        // edge.
        painter.setPen(ringed_ ? QPen(Qt::white, 2) : QPen(QColor(255, 255, 255, 40), 1));
        // Insets the circle by 1 px so the pen is not clipped at the widget's edges.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor color_;
    bool ringed_;
};

}  // namespace

// The children are made transparent for the mouse, except the delete button, so a press anywhere
// else lands on the row and emits clicked.
ThemeRow::ThemeRow(const QString& name, const QColor& primary, bool current, bool deletable, QWidget* parent)
    : QAbstractButton(parent), current_(current) {
    setText(name);
    setAccessibleName(name);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(new Swatch(primary, current, this));
    auto* label = makeThemedLabel(name, 10.5, current ? QFont::Bold : QFont::Normal, QPalette::WindowText, this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    // The current row shows a check mark instead of a delete button, so the active theme cannot be
    // deleted from here.
    if (current) {
        auto* check = settingsui::iconLabel(Icon::Check, 20, this);
        check->setForegroundRole(QPalette::Highlight);
        check->setAccessibleName(QStringLiteral("Tema actual"));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(check);
    } else if (deletable) {
        auto* remove = Button::iconButton(Icon::Delete, QStringLiteral("Eliminar tema"), this);
        remove->setAccessibleDescription(name);
        remove->setFixedSize(32, 32);
        remove->setIconPixelSize(18);
        remove->setColors(Qt::transparent, QColor(0xFFEF5350));
        connect(remove, &QPushButton::clicked, this, &ThemeRow::deleteRequested);
        layout->addWidget(remove);
    }
    setMinimumHeight(44);
}

// Nothing is painted at rest. Hover or focus adds a shade of the text colour at alpha 15, and
// pressing raises it to 30; the children paint on top.
void ThemeRow::paintEvent(QPaintEvent*) {
    if (!underMouse() && !isDown() && !hasFocus()) return;
    QPainter painter(this);
    QColor shade = palette().color(QPalette::WindowText);
    shade.setAlpha(isDown() ? 30 : 15);
    painter.fillRect(rect(), shade);
}

ThemeSettingsSection::ThemeSettingsSection(ThemeService& themes, Notify notify, QWidget* parent)
    : QWidget(parent), themes_(themes), notify_(std::move(notify)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(settingsui::heading(QStringLiteral("Apariencia"), this));
    auto* box = new settingsui::Box(this);
    auto* inner = new QWidget(box);
    list_ = new QVBoxLayout(inner);
    list_->setContentsMargins(0, 4, 0, 4);
    list_->setSpacing(0);
    box->content()->addWidget(inner);
    layout->addWidget(box);

    auto* importButton = Button::outlined(QStringLiteral("Importar Tema (JSON)"), Icon::Upload, this);
    importButton->setMinimumHeight(36);
    layout->addWidget(importButton);
    connect(importButton, &QPushButton::clicked, this, [this] {
        openThemeImport(this, [this](const QString& json) { import(json); });
    });

    // Builds the initial list. After this, each notification from the service rebuilds it.
    rebuild();
    subscription_ = themes_.listen(this, [this] { rebuild(); });
}

// Separators are plain widgets, so qobject_cast returns null for them and only the theme rows are
// collected.
QList<ThemeRow*> ThemeSettingsSection::rows() const {
    QList<ThemeRow*> rows;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* row = qobject_cast<ThemeRow*>(list_->itemAt(i)->widget())) rows << row;
    }
    return rows;
}

void ThemeSettingsSection::rebuild() {
    QWidget* inner = list_->parentWidget();
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = list_->takeAt(0)) {
        // Later: the row being clicked may be the one that changed the theme.
        if (QWidget* w = item->widget()) {
            // Hiding takes the old row off screen at once, even though its deletion waits.
            w->hide();
            w->deleteLater();
        }
        // Deletes only the layout item; the widget is left to deleteLater.
        delete item;
    }
    const QString current = themes_.currentTheme().id();
    const QList<AppTheme> themes = themes_.themes();
    for (int i = 0; i < themes.size(); ++i) {
        const AppTheme& theme = themes[i];
        // Separators go only between rows. Three themes give: row, separator, row, separator, row.
        if (i > 0) list_->addWidget(settingsui::separator(inner));
        const bool isCurrent = theme.id() == current;
        auto* row = new ThemeRow(theme.name(), theme.primary(), isCurrent, !ThemeService::isBuiltIn(theme.id()), inner);
        // Copies the id and name so the lambdas do not refer to the local list, which is gone once
        // rebuild returns.
        const QString id = theme.id();
        const QString name = theme.name();
        connect(row, &QAbstractButton::clicked, this, [this, id] { themes_.setTheme(id); });
        connect(row, &ThemeRow::deleteRequested, this, [this, id, name] {
            // Asks the service to delete only after confirmation; the list changes only when the
            // service then notifies.
            openThemeDeletion(this, name, [this, id] { themes_.deleteTheme(id); });
        });
        list_->addWidget(row);
    }
}

void ThemeSettingsSection::import(const QString& json) {
    const ThemeService::ImportResult result = themes_.importTheme(json);
    // Without a notify callback, the import still runs but no message is shown.
    if (!notify_) return;
    if (result.ok) {
        notify_(QStringLiteral("Tema importado correctamente"), false);
    } else {
        notify_(QStringLiteral("Error al importar: ") + result.error, true);
    }
}

}  // namespace kaleidra
