#pragma once

#include "HostEngine.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kaleidra::host::testing {

// An engine whose view is a plain child window; it records what the host asked of it.
class FakeEngine : public HostEngine {
public:
    UINT dpi = 96;
    bool failView = false;
    std::optional<LRESULT> consume;  // answer every top-level message with this when set
    EngineProject project;
    int fontReloads = 0;
    int resyncs = 0;
    int views = 0;
    int destroyedViews = 0;
    std::vector<UINT> offered;
    HWND adopter = nullptr;
    std::function<void()> nextFrame;
    std::function<void()> onLoop;  // run at the start of the message loop

    void setProject(const EngineProject& p) override { project = p; }
    UINT monitorDpi(HMONITOR) override { return dpi; }
    bool createView(int width, int height) override {
        if (failView) return false;
        ++views;
        view_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, ::GetDesktopWindow(),
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
        return view_ != nullptr;
    }
    HWND viewWindow() override { return view_; }
    void adoptedBy(HWND host) override { adopter = host; }
    void registerPlugins() override {}
    void setNextFrameCallback(std::function<void()> callback) override { nextFrame = std::move(callback); }
    void forceRedraw() override {}
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override {
        offered.push_back(message);
        return consume;
    }
    void reloadSystemFonts() override { ++fontReloads; }
    void resyncOutputStreams() override { ++resyncs; }
    void destroyView() override {
        ++destroyedViews;
        nextFrame = nullptr;
        view_ = nullptr;  // destroyed with its parent
    }
    int runMessageLoop() override {
        if (onLoop) onLoop();
        return runWin32MessageLoop();
    }

    // Renders "the first frame".
    void renderFrame() {
        if (auto callback = std::exchange(nextFrame, nullptr)) callback();
    }

private:
    HWND view_ = nullptr;
};

}  // namespace kaleidra::host::testing
