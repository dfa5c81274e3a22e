/*
 * Fills the shared info dialog with the legal notice: plain headings and paragraphs for most
 * sections, two coloured InfoBox panels for the storage policy and the disclaimer, a selectable
 * contact address, and two outlined buttons that open the backend's terms and privacy pages. The
 * addresses and URL opener are moved into members so the button lambdas, which capture this, can
 * read them at click time.
 */
#include "LegalInfoDialog.h"

#include "ui/style/Buttons.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kHeading(0x42, 0xA5, 0xF5);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
}  // namespace

LegalInfoDialog::LegalInfoDialog(EntryAddresses addresses, UrlOpener opener, QWidget* parent)
    : InfoDialog(Icon::Gavel, QStringLiteral("Información Legal"), parent),
      addresses_(std::move(addresses)),
      opener_(std::move(opener)) {
    setObjectName(QStringLiteral("legalDialog"));
    QWidget* host = contentWidget();

    addHeading(QStringLiteral("KALEIDRA - SIERRAZULRP"), kHeading);
    addParagraph(QStringLiteral("Kaleidra es una aplicación gratuita y sin ánimo de lucro desarrollada por SierrazulRP "
                                "para la comunidad de roleplay de Roblox."));

    addHeading(QStringLiteral("POLÍTICA DE NO ALMACENAMIENTO"), kHeading);
    // Built with an empty title; the message label is added by hand to the nested layout of the
    // first item in contentLayout() instead of through addText().
    auto* storage = new InfoBox(kGreen, Icon::Lock, QString(), host);
    storage->contentLayout()->itemAt(0)->layout()->addWidget(
        makeLabel(QStringLiteral("NO almacenamos, registramos ni archivamos ningún mensaje enviado a través de la "
                                 "plataforma."),
                  10, QFont::Normal, Qt::white, storage));
    content()->addWidget(storage);

    addHeading(QStringLiteral("EXENCIÓN DE RESPONSABILIDAD"), kHeading);
    auto* disclaimer = new InfoBox(kRed, Icon::Warning, QStringLiteral("AVISO IMPORTANTE"), host);
    disclaimer->addText(QStringLiteral("SierrazulRP NO se hace responsable bajo ninguna circunstancia del contenido de "
                                       "los mensajes enviados por los usuarios. Cada usuario es el único responsable "
                                       "de sus comunicaciones y de las consecuencias legales derivadas de las mismas."));
    content()->addWidget(disclaimer);

    addHeading(QStringLiteral("SISTEMA DE REPORTES"), kHeading);
    addParagraph(QStringLiteral("Disponemos de un sistema de reportes para que los usuarios puedan denunciar contenido "
                                "inapropiado. Los reportes son procesados por moderadores voluntarios. La existencia "
                                "de este sistema no implica responsabilidad alguna sobre los contenidos no "
                                "reportados."));

    addHeading(QStringLiteral("CONTACTO"), kHeading);
    // The support address is shown exactly as held in the stored addresses.
    auto* email = makeLabel(QStringLiteral("Email: ") + addresses_.supportEmail, 10, QFont::Normal,
                            QColor(255, 255, 255, 200), host);
    // Selectable by mouse so the address can be copied; the label does not open it as a link.
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    email->setObjectName(QStringLiteral("contactEmail"));
    content()->addWidget(email);

    // Extra gap on top of the layout's spacing sets the two buttons apart from the contact line.
    content()->addSpacing(8);
    auto* terms = Button::outlined(QStringLiteral("Ver Términos de Servicio Completos"), std::nullopt, host);
    terms->setColors(Qt::transparent, kHeading);
    connect(terms, &QPushButton::clicked, this,
            [this] { openExternal(opener_, addresses_.backendPage(QStringLiteral("/terms"))); });
    content()->addWidget(terms);
    auto* privacy = Button::outlined(QStringLiteral("Ver Política de Privacidad"), std::nullopt, host);
    privacy->setColors(Qt::transparent, kHeading);
    connect(privacy, &QPushButton::clicked, this,
            [this] { openExternal(opener_, addresses_.backendPage(QStringLiteral("/privacy"))); });
    content()->addWidget(privacy);
    // The trailing stretch keeps everything packed at the top when the scroll area is taller than
    // the content.
    content()->addStretch(1);
}

}  // namespace kaleidra
