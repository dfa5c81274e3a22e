/*
 * Builds the update error card: a red error icon and title, the failure's message under a fixed
 * Spanish lead-in, and a single "Cerrar" button that closes the card through the card's own close
 * slot.
 */
#include "UpdateErrorDialog.h"

#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

UpdateErrorDialog::UpdateErrorDialog(const QString& message, QWidget* parent)
    : UpdateCard(updateicons::Error, QColor(0xEF, 0x53, 0x50), QStringLiteral("Error de actualización"), parent) {
    setObjectName(QStringLiteral("updateErrorDialog"));
    // The message follows a blank line, so an empty message still leaves the lead-in sentence on
    // the card.
    auto* text = makeLabel(QStringLiteral("No se pudo completar la actualización.\n\n") + message, 10.5,
                           QFont::Normal, QColor(255, 255, 255, 220), this);
    text->setObjectName(QStringLiteral("updateErrorText"));
    content()->addWidget(text);
    auto* close = Button::filled(QStringLiteral("Cerrar"), std::nullopt, this);
    connect(close, &QPushButton::clicked, this, &UpdateCard::closeDialog);
    buttons()->addWidget(close);
}

}  // namespace kaleidra
