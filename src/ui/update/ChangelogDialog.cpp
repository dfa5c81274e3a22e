/*
 * Builds the dialog shown after an update on top of UpdateCard. It holds a subtitle with the
 * version, a scrollable column with a bold heading followed by one label per changelog line, and a
 * filled button that closes the surrounding overlay.
 */
#include "ChangelogDialog.h"

#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kaleidra {

ChangelogDialog::ChangelogDialog(const QString& version, const QStringList& lines, QWidget* parent)
    : UpdateCard(updateicons::Celebration, QColor(0xFF, 0xC1, 0x07), QStringLiteral("¡Actualización instalada!"), parent) {
    setObjectName(QStringLiteral("changelogDialog"));
    setSubtitle(QStringLiteral("Versión ") + version);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("changelogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumSize(kContentSize);
    makeScrollAreaTransparent(scroll);
    // inner is created without a parent; setWidget below makes the scroll area its owner.
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    // The right margin of 6 px keeps the text clear of the vertical scroll bar.
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(8);
    column->addWidget(makeLabel(QStringLiteral("Novedades en esta versión:"), 11, QFont::Bold, Qt::white, inner));
    for (const QString& line : lines) {
        column->addWidget(makeLabel(line, 10, QFont::Normal, QColor(255, 255, 255, 210), inner));
    }
    column->addStretch(1);
    scroll->setWidget(inner);
    content()->addWidget(scroll);

    auto* ok = Button::filled(QStringLiteral("¡Entendido!"), std::nullopt, this);
    // closeDialog closes the overlay holding the card, so the button does the same as a click
    // outside.
    connect(ok, &QPushButton::clicked, this, &UpdateCard::closeDialog);
    buttons()->addWidget(ok);
}

DialogOverlay* ChangelogDialog::openOver(QWidget* anchor) {
    // The width adds the card's 22 px side margins to the content width. For 400 by 300 content
    // this gives a maximum of 444 by 470.
    return UpdateCard::openOver(anchor, QSize(kContentSize.width() + 44, kContentSize.height() + 170));
}

}  // namespace kaleidra
