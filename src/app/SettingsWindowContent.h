#pragma once

#include "core/ipc/WindowSurface.h"

#include <QPointer>
#include <QWidget>

namespace kaleidra {

class CompositionRoot;
class WindowChannel;
struct SettingsWindowArguments;

// The settings window's top-level window as the main window sees it: shown, placed
// and named on its request.
class HostWindowSurface final : public WindowSurface {
public:
    explicit HostWindowSurface(QWidget* window) : window_(window) {}
    void show() override;
    void setFrame(const QRect& frame) override;
    void setTitle(const QString& title) override;

private:
    QPointer<QWidget> window_;
};

// Fills the settings process's window with the settings screen; it talks to the
// main window through `channel` and uses this process's own services from `root`.
void buildSettingsWindowContent(QWidget* window, WindowChannel& channel, const SettingsWindowArguments& arguments,
                                CompositionRoot& root);

}  // namespace kaleidra
