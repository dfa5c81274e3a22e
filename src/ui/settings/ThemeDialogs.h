#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kaleidra {

class DialogOverlay;

// The appearance section's two dialogs, drawn inside the window.

// "Eliminar Tema": "Cancelar" closes, "Eliminar" runs `confirmed` and closes.
DialogOverlay* openThemeDeletion(QWidget* anchor, const QString& themeName, std::function<void()> confirmed);

// "Importar Tema": an empty eight-line field for the JSON; "Importar" closes the
// dialog and hands the text to `import`.
DialogOverlay* openThemeImport(QWidget* anchor, std::function<void(const QString&)> import);

}  // namespace kaleidra
