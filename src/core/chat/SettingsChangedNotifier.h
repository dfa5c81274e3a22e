#pragma once

#include "core/common/EventSource.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// The /me and /do lists that the settings window last sent ({"meActions": [...],
// "doActions": [...]}), or nothing yet.
using SettingsChangedValue = std::optional<QMap<QString, QStringList>>;

// One per main window: made by the composition root, set by the handler of
// inter-window commands, handed to each chat page, which listens to it.
class SettingsChangedNotifier final : public ValueNotifier<SettingsChangedValue> {
public:
    SettingsChangedNotifier() = default;
};

}  // namespace kaleidra
