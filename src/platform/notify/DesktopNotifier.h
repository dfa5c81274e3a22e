#pragma once

#include <QString>

namespace kaleidra {

// Shows a notification in the operating system's notification area. Returns at
// once; a notification that cannot be shown is only logged.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // `body` is plain text: it is never read as markup.
    virtual void show(const QString& title, const QString& body, bool silent) = 0;
};

}  // namespace kaleidra
