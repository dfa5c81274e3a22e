/*
 * Links the settings process's top-level widget to the main window. HostWindowSurface applies the
 * main window's show, placement and title requests to that widget. buildSettingsWindowContent
 * fills the widget with the settings screen, built from this process's services and the launch
 * arguments.
 */
#include "SettingsWindowContent.h"

#include "CompositionRoot.h"
#include "SettingsWindowArguments.h"

#include "core/common/QtScheduler.h"
#include "core/settingswindow/SettingsWindowState.h"
#include "ui/settings/SettingsWindow.h"

#include <QVBoxLayout>

namespace kaleidra {

void HostWindowSurface::show() {
    // window_ is a QPointer, so once the widget is destroyed each request does nothing.
    if (!window_) return;
    window_->show();
    // raise and activateWindow after show bring the window to the front and give it focus.
    window_->raise();
    window_->activateWindow();
}

void HostWindowSurface::setFrame(const QRect& frame) {
    if (!window_) return;
    // The size is applied before the window is moved to the frame's top-left corner.
    window_->resize(frame.size());
    window_->move(frame.topLeft());
}

void HostWindowSurface::setTitle(const QString& title) {
    if (window_) window_->setWindowTitle(title);
}

void buildSettingsWindowContent(QWidget* window, WindowChannel& channel, const SettingsWindowArguments& arguments,
                                CompositionRoot& root) {
    SettingsWindowServices services{channel,           root.settings(), root.themes(),
                                    root.audioService(), root.keybinds(), root.scheduler()};
    SettingsWindowInput input{arguments.inputDevices, arguments.outputDevices, arguments.savedInputId,
                              arguments.savedOutputId, arguments.shortcutsSupported};
    // The layout is installed on window with zero margins so the settings screen fills it, and the
    // SettingsWindow is created as a child of window.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsWindow(services, std::move(input), window));
}

}  // namespace kaleidra
