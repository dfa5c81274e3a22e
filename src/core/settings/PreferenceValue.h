#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace kaleidra {

// One stored preference with its type: string, boolean, double or list of strings.
using PreferenceValue = std::variant<QString, bool, double, QStringList>;

}  // namespace kaleidra
