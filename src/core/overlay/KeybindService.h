#pragma once

#include "core/common/EventSource.h"
#include "core/settings/HotkeyRecord.h"
#include "platform/overlay/GlobalHotkeys.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kaleidra {

class SettingsService;

// The stored global hotkeys ("custom_keybinds") registered with the desktop, and
// their presses published as action ids ("mute", "leave", "lock", "hide"). The
// settings window changes a binding through updateKeybind; only the main window
// initialises the service and holds registrations.
class KeybindService final : public QObject {
    Q_OBJECT
public:
    struct KeyEdge {
        QString action;
        HotkeyEdge edge = HotkeyEdge::Pressed;
    };
    // Sends "update_keybind" to the main window; `done` gets an error text or nothing.
    using MainWindowUpdate = std::function<void(QObject* context, std::function<void(std::optional<QString>)> done)>;

    // `hotkeys` may be null (the settings window registers nothing).
    KeybindService(SettingsService& settings, GlobalHotkeys* hotkeys, QObject* parent = nullptr);
    ~KeybindService() override;

    // (Re)registers every stored binding. The first binding that cannot be
    // registered (a combination another program holds, a key this keyboard lacks)
    // ends it with that error; initialized() then stays false.
    std::optional<QString> initialize();
    void updateKeybind(const QString& action, const std::optional<HotkeyRecord>& record);
    void setMainWindowUpdate(MainWindowUpdate update) { mainWindowUpdate_ = std::move(update); }

    // Action ids, once per press.
    EventSource<QString>& onTrigger() { return trigger_; }
    // Press and release of each bound action (push-to-talk).
    EventSource<KeyEdge>& onKeyEdge() { return edges_; }
    bool initialized() const { return initialized_; }

    // The native combination of a record; none when its key is unknown.
    static std::optional<HotkeyChord> chordOf(const HotkeyRecord& record);

private:
    std::optional<QString> _registerHotKey(const QString& action, const HotkeyRecord& record);
    void onHotkey(const std::string& identifier, HotkeyEdge edge);

    SettingsService& settings_;
    GlobalHotkeys* hotkeys_;
    EventSource<QString> trigger_;
    EventSource<KeyEdge> edges_;
    std::map<std::string, QString> actionByIdentifier_;
    MainWindowUpdate mainWindowUpdate_;
    bool initialized_ = false;
};

}  // namespace kaleidra
