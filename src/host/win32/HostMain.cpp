/*
 * Builds the engine project, runs the standard Win32 message loop and fixes the host's start-up
 * order: console first, then COM, then a window whose life spans the loop.
 */
#include "HostMain.h"

#include "CommandLine.h"
#include "LumenWindow.h"

#include <objbase.h>

namespace kaleidra::host {

EngineProject EngineProject::fromDirectory(const std::wstring& dataDir) {
    EngineProject project;
    // These paths are relative to dataDir as given; runHost passes "data", so they resolve against
    // the working directory.
    project.assetPath = dataDir + L"\\lumen_assets";
    project.icuDataPath = dataDir + L"\\icudtl.dat";
    project.modulePath = dataDir + L"\\app.dll";
    return project;
}

int HostEngine::runMessageLoop() { return runWin32MessageLoop(); }

int runWin32MessageLoop() {
    MSG message;
    // GetMessageW returns -1 on error and 0 on WM_QUIT; the > 0 test ends the loop on both.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

int runHost(HostEngine& engine, const wchar_t* commandLine, const ConsoleCalls& console) {
    attachConsole(console, engine);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::fromDirectory(L"data");
    project.entryPointArguments = argumentsFromCommandLine(commandLine);

    int exitCode = 0;
    {
        LumenWindow window(engine, std::move(project));
        if (!window.create(L"tessarine", {10, 10}, {1280, 720})) {
            exitCode = 1;
        } else {
            window.setQuitOnClose(true);
            // The loop's exit code is not used; a window that was created gives 0.
            engine.runMessageLoop();
        }
    }
    ::CoUninitialize();
    return exitCode;
}

}  // namespace kaleidra::host
