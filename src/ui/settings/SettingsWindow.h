#pragma once

#include "core/common/Scheduler.h"
#include "core/settingswindow/SettingsWindowState.h"

#include <QWidget>

class QScrollArea;

namespace kaleidra {

class AudioService;
class AudioSettingsSection;
class ConnectionTestSection;
class FocusRing;
class DisplaySettingsSection;
class KeybindService;
class KeybindSettingsSection;
class ListSettingsSection;
class SettingsService;
class SnackBar;
class ThemeService;
class ThemeSettingsSection;
class WindowChannel;
class WindowLook;

// What the settings window works with; all of it outlives the window.
struct SettingsWindowServices {
    WindowChannel& channel;
    SettingsService& settings;
    ThemeService& themes;
    AudioService& audio;
    KeybindService& keybinds;
    Scheduler& scheduler;
};

// The settings window's root screen: a "Configuración" bar over one scrolling
// column of sections (appearance, /me and /do actions, audio, display, keyboard
// shortcuts, the connection check), in the current theme's colours, with a focus
// ring around the control the keyboard is on. Starts its state when made; when
// its window closes, a running microphone test is stopped.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{480, 700};

    SettingsWindow(SettingsWindowServices services, SettingsWindowInput input, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsWindowState& state() { return *state_; }
    ThemeSettingsSection* themeSection() const { return themeSection_; }
    ListSettingsSection* meSection() const { return meSection_; }
    ListSettingsSection* doSection() const { return doSection_; }
    AudioSettingsSection* audioSection() const { return audioSection_; }
    DisplaySettingsSection* displaySection() const { return displaySection_; }
    KeybindSettingsSection* keybindSection() const { return keybindSection_; }
    ConnectionTestSection* connectionSection() const { return connectionSection_; }
    FocusRing* focusRing() const { return focusRing_; }
    SnackBar* notices() const { return notices_; }
    WindowLook* look() const { return look_; }
    // Scrolls the column so that `section` is at the top (the screenshots use it).
    void scrollTo(QWidget* section);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void bindState();
    void showActions();
    void showDevices();

    SettingsWindowState* state_;
    WindowLook* look_;
    QScrollArea* scroll_ = nullptr;
    ThemeSettingsSection* themeSection_;
    ListSettingsSection* meSection_;
    ListSettingsSection* doSection_;
    AudioSettingsSection* audioSection_;
    DisplaySettingsSection* displaySection_;
    KeybindSettingsSection* keybindSection_;
    ConnectionTestSection* connectionSection_;
    FocusRing* focusRing_;
    SnackBar* notices_;
    QWidget* watchedWindow_ = nullptr;
    bool closing_ = false;
};

}  // namespace kaleidra
