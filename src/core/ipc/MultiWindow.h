#pragma once

#include "core/ipc/WindowChannel.h"

#include <QList>
#include <QString>

#include <optional>

namespace kaleidra {

// The main window's view of its secondary windows: each runs in a process of its
// own, started with "multi_window", its id as text and one argument text.
class MultiWindow {
public:
    virtual ~MultiWindow() = default;

    // Starts a secondary window; its id, or none when it could not be started.
    virtual std::optional<WindowId> createWindow(const QString& argument) = 0;
    // The secondary windows that are connected, or started and still within their
    // time to connect.
    virtual QList<WindowId> getAllSubWindowIds() const = 0;
};

}  // namespace kaleidra
