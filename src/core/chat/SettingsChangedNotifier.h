#pragma once

#include "core/common/EventSource.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// The /me and /do lists that the settings window last sent ({"meActions": [...],
// "doActions": [...]}), or nothing yet. Set by the main window's handler of
// inter-window commands; the chat page listens to it.
using SettingsChangedValue = std::optional<QMap<QString, QStringList>>;
ValueNotifier<SettingsChangedValue>& settingsChangedNotifier();

}  // namespace kaleidra
