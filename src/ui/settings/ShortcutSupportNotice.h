#pragma once

#include <QLabel>

namespace kaleidra {

// The one line the hotkey section shows when this desktop cannot deliver global
// shortcuts (Wayland without the GlobalShortcuts portal). Hidden otherwise.
class ShortcutSupportNotice final : public QLabel {
    Q_OBJECT
public:
    static QString text();
    // `supported`: the overlay's hotkeys are X11, Win32 or the portal.
    explicit ShortcutSupportNotice(bool supported, QWidget* parent = nullptr);
    void setSupported(bool supported) { setVisible(!supported); }
};

}  // namespace kaleidra
