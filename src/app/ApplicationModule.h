#pragma once

#include <QStringList>

#include <optional>

class QWidget;

namespace kaleidra {

// Entry point of the application module, called by the host with the command-line
// arguments and its top-level window (hidden until its first frame is ready).
// Returns an exit code when the process must end at once, nullopt to run the event loop.
std::optional<int> runApplicationModule(const QStringList& args, QWidget* hostWindow);

}  // namespace kaleidra
