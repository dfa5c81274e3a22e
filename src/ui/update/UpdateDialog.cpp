/*
 * Builds the update-offer dialog on top of UpdateCard: a message with the new version, a dimmer
 * hint, and two buttons. Each button emits answered before closing the overlay, so a listener gets
 * the answer before anything that closing the overlay sets off.
 */
#include "UpdateDialog.h"

#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

UpdateDialog::UpdateDialog(const QString& latest, QWidget* parent)
    : UpdateCard(updateicons::SystemUpdate, QColor(0x42, 0xA5, 0xF5), QStringLiteral("Actualización disponible"), parent) {
    setObjectName(QStringLiteral("updateDialog"));
    content()->addWidget(makeLabel(QStringLiteral("Una nueva versión (") + latest + QStringLiteral(") está disponible."),
                                   11, QFont::Normal, Qt::white, this));
    content()->addWidget(
        makeLabel(QStringLiteral("¿Deseas actualizar ahora? La aplicación se reiniciará automáticamente."), 9.5,
                  QFont::Normal, QColor(255, 255, 255, 170), this));

    auto* later = Button::textButton(QStringLiteral("Más tarde"), std::nullopt, this);
    later->setColors(Qt::transparent, QColor(255, 255, 255, 200));
    auto* now = Button::filled(QStringLiteral("Actualizar ahora"), std::nullopt, this);
    connect(later, &QPushButton::clicked, this, [this] {
        emit answered(false);
        closeDialog();
    });
    connect(now, &QPushButton::clicked, this, [this] {
        emit answered(true);
        closeDialog();
    });
    // Added after the stretch in this order, so the buttons read "Más tarde" first and "Actualizar
    // ahora" at the far right.
    buttons()->addWidget(later);
    buttons()->addWidget(now);
}

}  // namespace kaleidra
