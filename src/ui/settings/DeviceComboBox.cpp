/*
 * Shows audio devices by name in a combo box and turns a user's pick into that device's id.
 * setDevices keeps its own copy of the list and the selected id, rebuilds the items and selects
 * the matching row. The activated handler maps the picked row back to that copy, and filling_
 * stops a rebuild from reporting a choice. paintEvent draws the closed box itself so the name is
 * elided and the hint shows in placeholder colour, and colourList recolours the open list whenever
 * the palette changes.
 */
#include "DeviceComboBox.h"

#include "ui/style/Fonts.h"

#include <QLabel>
#include <QAbstractItemView>
#include <QEvent>
#include <QStylePainter>

namespace kaleidra {

DeviceComboBox::DeviceComboBox(const QString& hint, QWidget* parent) : QComboBox(parent) {
    setPlaceholderText(hint);
    setFont(Fonts::ui(10));
    setMinimumHeight(36);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    view()->setTextElideMode(Qt::ElideRight);
    colourList();
    // Only user picks are reported. The index is checked against devices_ because the rows and
    // devices_ share positions only after setDevices has run.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0 || index >= devices_.size()) return;
        emit deviceChosen(devices_[index].id);
    });
}

void DeviceComboBox::setDevices(const QList<AudioDevice>& devices, const std::optional<QString>& selectedId) {
    // Skips the rebuild when nothing changed. The count check still forces a rebuild if the items
    // were changed from outside, for example cleared while devices_ kept its old list.
    if (devices == devices_ && selectedId == selected_ && count() == devices.size()) return;
    filling_ = true;
    devices_ = devices;
    selected_ = selectedId;
    clear();
    int current = -1;
    for (int i = 0; i < devices.size(); ++i) {
        addItem(devices[i].name);
        setItemData(i, devices[i].name, Qt::ToolTipRole);
        // A selected id that is not in the list leaves current at -1, so no row is selected and
        // paintEvent shows the hint.
        if (selectedId && devices[i].id == *selectedId) current = i;
    }
    setCurrentIndex(current);
    filling_ = false;
}

void DeviceComboBox::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) colourList();
}

void DeviceComboBox::colourList() {
    // The open list is a window of its own: give it the theme's surface, since the
    // see-through column behind the box has no base colour to hand down.
    QPalette list = palette();
    list.setColor(QPalette::Base, palette().color(QPalette::Button));
    list.setColor(QPalette::Window, palette().color(QPalette::Button));
    view()->setPalette(list);
    // The view's parent is the popup window; it is checked for null before its palette is set.
    if (QWidget* popup = view()->parentWidget()) popup->setPalette(list);
}

void DeviceComboBox::paintEvent(QPaintEvent*) {
    // As QComboBox draws itself, but with the shown name cut to the room there is.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (currentIndex() < 0) {
        option.currentText = placeholderText();
        option.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::PlaceholderText));
    }
    // Four pixels less than the field width keep the text off its edge; a 120 px field allows 116
    // px of text before the ellipsis.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 4);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace kaleidra
