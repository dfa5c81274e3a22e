/*
 * Binds the host window to the engine in a fixed order: project, view at the client size,
 * plug-ins, adoption, child content, then a first-frame callback that shows the window.
 * viewCreated_ guards every later engine call, so after a failed createView, messages and teardown
 * are left to the base class alone.
 */
#include "LumenWindow.h"

namespace kaleidra::host {

LumenWindow::LumenWindow(HostEngine& engine, EngineProject project)
    : Win32Window([&engine](HMONITOR monitor) { return engine.monitorDpi(monitor); }),
      engine_(engine),
      project_(std::move(project)) {}

// The base destructor can no longer reach this class's on-destroy.
LumenWindow::~LumenWindow() { onDestroy(); }

bool LumenWindow::onCreate() {
    if (!Win32Window::onCreate()) return false;
    const RECT frame = clientArea();
    engine_.setProject(project_);
    viewCreated_ = engine_.createView(frame.right - frame.left, frame.bottom - frame.top);
    // A view that lacks a native window still fails onCreate, but viewCreated_ stays true, so
    // onDestroy still ends the view.
    if (!viewCreated_ || !engine_.viewWindow()) return false;
    engine_.registerPlugins();
    engine_.adoptedBy(handle());
    setChildContent(engine_.viewWindow());
    engine_.setNextFrameCallback([this] { show(); });
    engine_.forceRedraw();
    return true;
}

void LumenWindow::onDestroy() {
    // Called from both Win32Window::destroy and this class's destructor; the flag makes every call
    // after the first do nothing.
    if (!viewCreated_) return;
    viewCreated_ = false;
    engine_.destroyView();
}

LRESULT LumenWindow::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (viewCreated_) {
        if (const auto result = engine_.handleTopLevelMessage(window, message, wparam, lparam)) return *result;
    }
    // Reached only when the engine did not consume the message, so a consumed WM_FONTCHANGE
    // reloads nothing.
    if (message == WM_FONTCHANGE && viewCreated_) engine_.reloadSystemFonts();
    return Win32Window::messageHandler(window, message, wparam, lparam);
}

}  // namespace kaleidra::host
