#pragma once

#include <QString>

#include <optional>

namespace kaleidra {

// The installer's file name as the version answer gives it, when it can be used
// as one plain file directly inside the temporary directory on every platform;
// none otherwise. Nothing is rewritten: a name that needs fixing is refused.
std::optional<QString> safeInstallerFileName(const QString& name);

}  // namespace kaleidra
