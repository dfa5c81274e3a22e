#pragma once

#include "core/ipc/WindowChannel.h"

#include <QRect>

namespace kaleidra {

// Shows, places and names a secondary window from the main window. Each operation
// completes like any call: `done` gets an error when the window is gone.
class WindowController {
public:
    WindowController(WindowChannel& channel, WindowId window) : channel_(channel), window_(window) {}

    void show(QObject* context, WindowChannel::ResultCallback done = {});
    void setFrame(const QRect& frame, QObject* context, WindowChannel::ResultCallback done = {});
    void setTitle(const QString& title, QObject* context, WindowChannel::ResultCallback done = {});

    // The argument texts of setFrame ({"x","y","width","height"}), both ways.
    static QString frameArgument(const QRect& frame);
    static std::optional<QRect> parseFrame(const QString& argument);

private:
    WindowChannel& channel_;
    WindowId window_;
};

}  // namespace kaleidra
