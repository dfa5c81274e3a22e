#pragma once

#include "core/settings/KeybindMap.h"

#include <QWidget>

namespace kaleidra {

class KeybindRecorder;
class KeybindService;
class SettingsService;
class ShortcutSupportNotice;

// Keyboard shortcuts: one row per action ("mute", "leave", "lock", "hide", and
// "ptt", held to talk) with its label and a recorder. A new or cleared binding is stored through the
// keybind service, which has the main window register it.
class KeybindSettingsSection : public QWidget {
    Q_OBJECT
public:
    struct Action {
        const char* id;
        const char* label;  // UTF-8
    };
    static const QList<Action>& actions();

    KeybindSettingsSection(SettingsService& settings, KeybindService& keybinds, QWidget* parent = nullptr);

    KeybindRecorder* recorder(const QString& action) const;
    const KeybindMap& bindings() const { return bindings_; }
    // Says once, above the rows, that this desktop delivers no global shortcuts.
    void setShortcutsSupported(bool supported);
    ShortcutSupportNotice* notice() const { return notice_; }

private:
    void deliver(const QString& action, const std::optional<HotkeyRecord>& record);

    KeybindService& keybinds_;
    KeybindMap bindings_;
    QList<std::pair<QString, KeybindRecorder*>> recorders_;
    ShortcutSupportNotice* notice_;
};

}  // namespace kaleidra
