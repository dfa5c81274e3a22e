/*
 * Shows a word-wrapped amber label with a fixed message, visible only when global shortcuts are
 * unsupported; setSupported later toggles that same visibility.
 */
#include "ui/settings/ShortcutSupportNotice.h"

namespace kaleidra {

QString ShortcutSupportNotice::text() {
    return QStringLiteral("Los atajos globales necesitan una sesión X11 o un escritorio con el portal de atajos "
                          "globales (org.freedesktop.portal.GlobalShortcuts).");
}

ShortcutSupportNotice::ShortcutSupportNotice(bool supported, QWidget* parent) : QLabel(text(), parent) {
    setWordWrap(true);
    setAccessibleName(QStringLiteral("Aviso de atajos globales"));
    setStyleSheet(QStringLiteral("color:#FFB74D;"));
    setVisible(!supported);
}

}  // namespace kaleidra
