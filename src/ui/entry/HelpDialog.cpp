/*
 * Supplies the help dialog's text as an ordered list of eight heading and paragraph pairs and lays
 * them out in the shared info dialog. sections() is static and needs only the support address,
 * which it appends to the last paragraph; the constructor walks the list in order and adds each
 * heading in blue above its paragraph.
 */
#include "HelpDialog.h"

#include <QVBoxLayout>

namespace kaleidra {

// Builds a fresh list on each call. Paragraphs carry their own line breaks and bullet characters,
// which reach makeLabel unchanged through addParagraph(). The only variable part is supportEmail,
// concatenated directly after the contact prompt in the final section, so whatever is passed
// appears there verbatim.
QList<QPair<QString, QString>> HelpDialog::sections(const QString& supportEmail) {
    return {
        {QStringLiteral("¿Qué es Kaleidra?"),
         QStringLiteral("Es una aplicación de chat overlay desarrollada por Sierrazul:RP para comunicación en tiempo "
                        "real durante sesiones de roleplay en Roblox. Te permite comunicarte con otros jugadores sin "
                        "salir del juego, con funciones especializadas para roleplay.")},
        {QStringLiteral("Inicio de Sesión"),
         QStringLiteral("• Usa tu cuenta de Roblox para iniciar sesión de forma segura.\n• Selecciona el servidor en "
                        "el que estás jugando.\n• Elige tu equipo/facción según tu rol en el juego.\n\nTu sesión se "
                        "mantiene activa para que no tengas que iniciar sesión cada vez.")},
        {QStringLiteral("Comandos de Roleplay"),
         QStringLiteral("• /me [acción]: Describe una acción que realiza tu personaje.\n  Ejemplo: /me saca su cartera "
                        "y muestra su identificación\n\n• /do [descripción]: Describe algo del entorno o situación.\n  "
                        "Ejemplo: /do La puerta está cerrada con varios candados\n\nEstos comandos ayudan a crear "
                        "narrativas más inmersivas.")},
        {QStringLiteral("Sistema de Radio"),
         QStringLiteral("Comunicación por canales según tu equipo:\n\n• Canal Policía: CNP, GC, PL\n• Canal "
                        "Emergencias: 061, Bomberos, PC\n• Canal DT: Departamento de Tráfico\n\nIncluye botón QRR para "
                        "alertas urgentes que notifican a todo el canal.")},
        {QStringLiteral("Sistema de Escenas"),
         QStringLiteral("Las escenas son espacios privados de roleplay compartido:\n\n• Crear escena: Al conectarte, "
                        "automáticamente creas tu propia escena.\n• Unirse a escena: Escribe 'escena [nombre de "
                        "usuario]' para unirte.\n• Bloquear escena: Usa el candado para controlar quién puede "
                        "unirse.\n• Salir de escena: Escribe 'salir' para volver a tu escena personal.\n")},
        {QStringLiteral("Sistema de Reportes"),
         QStringLiteral("Si encuentras comportamiento inapropiado, puedes reportar usuarios:\n\n• Mantén pulsado sobre "
                        "un mensaje para ver opciones.\n• Selecciona 'Reportar' y elige el motivo.\n• Los reportes "
                        "son revisados por moderadores voluntarios.\n\nPor favor, usa este sistema de forma "
                        "responsable.")},
        {QStringLiteral("Privacidad de Mensajes"),
         QStringLiteral("⚠️ IMPORTANTE: Kaleidra NO almacena ningún mensaje.\n\nTodos los mensajes se transmiten en "
                        "tiempo real y se eliminan inmediatamente de la memoria del servidor. No tenemos forma de "
                        "recuperar mensajes pasados.")},
        {QStringLiteral("Soporte"),
         QStringLiteral("¿Tienes problemas o sugerencias?\nContacta con nosotros: ") + supportEmail},
    };
}

HelpDialog::HelpDialog(const QString& supportEmail, QWidget* parent)
    : InfoDialog(Icon::HelpOutline, QStringLiteral("¿Cómo funciona Kaleidra?"), parent) {
    setObjectName(QStringLiteral("helpDialog"));
    // Heading and paragraph are added back to back, so each paragraph sits directly under its
    // heading in the order sections() returns them.
    for (const auto& [heading, paragraph] : sections(supportEmail)) {
        addHeading(heading, QColor(0x42, 0xA5, 0xF5));
        addParagraph(paragraph);
    }
    // The trailing stretch keeps the sections packed at the top when the scroll area is taller
    // than the text.
    content()->addStretch(1);
}

}  // namespace kaleidra
