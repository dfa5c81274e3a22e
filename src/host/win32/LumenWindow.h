#pragma once

#include "HostEngine.h"
#include "Win32Window.h"

namespace kaleidra::host {

// The host window: runs the UI engine with its view as the window's child content,
// and shows itself once the engine has rendered its first frame.
class LumenWindow : public Win32Window {
public:
    LumenWindow(HostEngine& engine, EngineProject project);
    ~LumenWindow() override;

protected:
    LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onCreate() override;
    void onDestroy() override;

private:
    HostEngine& engine_;
    EngineProject project_;
    bool viewCreated_ = false;
};

}  // namespace kaleidra::host
