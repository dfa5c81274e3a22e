#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaleidra::host {

// What the host hands the UI engine: where its files are and how the module starts.
struct EngineProject {
    std::wstring assetPath;
    std::wstring icuDataPath;
    std::wstring modulePath;
    std::string entryPoint;  // empty: the module's default entry point
    std::vector<std::string> entryPointArguments;
    int gpuPreference = 0;
    int uiThreadPolicy = 0;

    // The project of an installation: the engine's files live under `dataDir`.
    static EngineProject fromDirectory(const std::wstring& dataDir);
};

// The UI engine as the host sees it. The real one runs the application module in
// Qt; tests use a fake that hosts a plain child window.
class HostEngine {
public:
    virtual ~HostEngine() = default;

    virtual void setProject(const EngineProject& project) = 0;
    // DPI of a monitor (96 is 100 %).
    virtual UINT monitorDpi(HMONITOR monitor) = 0;
    // Starts the engine with a view of the given size in physical pixels; false when
    // either could not be created.
    virtual bool createView(int width, int height) = 0;
    // The view's native window, or null.
    virtual HWND viewWindow() = 0;
    // The host window is about to take the view as its child content.
    virtual void adoptedBy(HWND host) { (void)host; }
    // Hands each native plug-in its registrar, in the program's fixed order.
    virtual void registerPlugins() = 0;
    // Runs `callback` once, after the next frame has been rendered.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void forceRedraw() = 0;
    // A top-level window message offered to the engine first: its result when consumed.
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual void reloadSystemFonts() = 0;
    // After a console was attached, so the engine's own output reaches it.
    virtual void resyncOutputStreams() = 0;
    // Ends the view and with it the engine.
    virtual void destroyView() = 0;
    // The thread's message loop until WM_QUIT; its exit code.
    virtual int runMessageLoop();
};

// GetMessageW / TranslateMessage / DispatchMessageW until WM_QUIT; 0.
int runWin32MessageLoop();

}  // namespace kaleidra::host
