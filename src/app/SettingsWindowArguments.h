#pragma once

#include "core/voice/AudioDevice.h"

#include <QStringList>

#include <optional>

namespace kaleidra {

// The arguments a settings-window process is started with:
// "multi_window" <window id> <JSON object>.
struct SettingsWindowArguments {
    qint64 windowId = 0;
    QString type;
    std::optional<QList<AudioInputDevice>> inputDevices;
    std::optional<QList<AudioOutputDevice>> outputDevices;
    std::optional<QString> savedInputId;
    std::optional<QString> savedOutputId;
    bool shortcutsSupported = true;

    static bool isSettingsWindowLaunch(const QStringList& args);
    // Parses the three arguments; on failure returns nullopt and sets `error`.
    static std::optional<SettingsWindowArguments> parse(const QStringList& args, QString* error);
};

}  // namespace kaleidra
