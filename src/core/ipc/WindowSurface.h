#pragma once

#include <QRect>
#include <QString>

namespace kaleidra {

// What the main window may do to a secondary window's own top-level window. The
// secondary window's process carries these out itself; its method handler never
// sees them.
class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    virtual void show() = 0;
    virtual void setFrame(const QRect& frame) = 0;
    virtual void setTitle(const QString& title) = 0;
};

namespace ipc {
// Reserved method names of the window operations (a method handler never gets them).
inline const QString kShowMethod = QStringLiteral("window:show");
inline const QString kSetFrameMethod = QStringLiteral("window:setFrame");
inline const QString kSetTitleMethod = QStringLiteral("window:setTitle");
inline bool isWindowOperation(const QString& method) { return method.startsWith(QLatin1String("window:")); }
}  // namespace ipc

}  // namespace kaleidra
