/*
 * Tests the Win32 host against FakeEngine and real windows. The areas covered are the window-class
 * lifetime, DPI-scaled bounds, command-line conversion, view layout, deferred showing, message
 * routing, quit on close, the runHost entry point, console attachment, monitor DPI and the app
 * theme in the registry. Each WINTEST builds its own FakeEngine and LumenWindow, drives them
 * through create, Win32 messages or renderFrame, and then reads the engine's counters or the
 * windows' state. The first test expects the class to be unregistered at its start, so no earlier
 * test may leave a LumenWindow alive.
 */
#include "Check.h"
#include "FakeEngine.h"

#include "CommandLine.h"
#include "ConsoleAttach.h"
#include "HostMain.h"
#include "LumenWindow.h"
#include "MonitorDpi.h"
#include "Win32Window.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

using namespace kaleidra::host;
using kaleidra::host::testing::FakeEngine;

namespace {

// GetClassInfoW fails once the class is unregistered, so this reports whether Win32Window's class
// is currently registered in this module.
bool classExists() {
    WNDCLASSW info{};
    return ::GetClassInfoW(::GetModuleHandleW(nullptr), Win32Window::kClassName, &info) != FALSE;
}

RECT windowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// Maps a screen rectangle into the parent's client coordinates. MapWindowPoints with a count of 2
// treats the RECT as its top-left and bottom-right POINTs, which makes the result comparable with
// clientArea().
RECT childRectInParent(HWND child) {
    RECT rect = windowRect(child);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints origin and size, not right and bottom: {15, 15, 1935, 1095} becomes "15,15 1920x1080".
std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// Takes the WM_QUIT that the window posted, if any: its exit code, or -1.
int takeQuit() {
    MSG message;
    // Other queued messages are dispatched rather than dropped while searching, so a WM_QUIT
    // posted behind them is still reached; an empty queue ends the search with -1.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
        ::DispatchMessageW(&message);
    }
    return -1;
}

// The fields are attach, debugger, allocate and redirect, in the order the console test uses. With
// every probe false, runHost gets no console here.
const ConsoleCalls kNoConsole{[] { return false; }, [] { return false; }, [] { return false; }, [] {}};

}  // namespace

WINTEST(classRegisteredOnceAndGoneWithTheLastWindow) {
    FakeEngine engine;
    // Holds only if no earlier test left a LumenWindow alive.
    CHECK(!classExists());
    auto first = std::make_unique<LumenWindow>(engine, EngineProject{});
    auto second = std::make_unique<LumenWindow>(engine, EngineProject{});
    CHECK(first->create(L"one", {10, 10}, {320, 200}));
    CHECK(second->create(L"two", {20, 20}, {320, 200}));
    CHECK(classExists());
    // Re-creating a window keeps the class registered.
    CHECK(first->create(L"one again", {10, 10}, {320, 200}));
    CHECK(classExists());
    wchar_t className[64] = {};
    ::GetClassNameW(first->handle(), className, 64);
    CHECK(std::wstring(className) == L"LUMEN_RUNNER_WIN32_WINDOW");

    // A window closed by the user leaves the class while window objects live.
    ::DestroyWindow(second->handle());
    // Destroying the HWND directly clears handle() while the LumenWindow object lives on.
    CHECK(second->handle() == nullptr);
    CHECK(classExists());
    second.reset();
    CHECK(classExists());
    first.reset();
    CHECK(!classExists());
    CHECK(!Win32Window::classRegistered());
    // The three create calls each made a view, including the one replaced by re-creation, and each
    // view was matched by a destroyView.
    CHECK(engine.views == engine.destroyedViews);
}

WINTEST(initialBoundsFollowTheMonitorDpi) {
    struct Row {
        UINT dpi;
        RECT expected;
    };
    const std::vector<Row> rows = {
        {96, {10, 10, 1290, 730}},
        {120, {12, 12, 1612, 912}},
        {144, {15, 15, 1935, 1095}},  // 150 %: 1920 x 1080 at (15, 15)
        {168, {17, 17, 2257, 1277}},  // 175 %: 17.5 truncates
        {192, {20, 20, 2580, 1460}},
    };
    for (const Row& row : rows) {
        const RECT bounds = Win32Window::scaledBounds({10, 10}, {1280, 720}, row.dpi);
        CHECK_MSG(sameRect(bounds, row.expected), std::to_string(row.dpi) + " -> " + text(bounds));
    }

    // The real window on a 150 % monitor.
    FakeEngine engine;
    engine.dpi = 144;
    LumenWindow window(engine, EngineProject{});
    CHECK(window.create(L"tessarine", {10, 10}, {1280, 720}));
    // GetWindowRect gives the outer frame, so create applies the scaled bounds to the whole
    // window, not just the client area.
    CHECK_MSG(sameRect(windowRect(window.handle()), RECT{15, 15, 1935, 1095}), text(windowRect(window.handle())));
}

// argumentsFromCommandLine drops the program token and returns the rest as UTF-8. A quoted path
// with spaces stays one token, \" inside quotes becomes a plain quote, and "" yields one empty
// argument.
WINTEST(argumentsConvertToUtf8) {
    struct Row {
        std::wstring commandLine;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {L"overlay.exe", {}},
        {L"\"C:\\Program Files\\Kaleidra\\overlay.exe\" tessarine://auth?token=abc",
         {"tessarine://auth?token=abc"}},
        {L"overlay.exe multi_window 2 \"{\\\"a\\\": 1}\"", {"multi_window", "2", "{\"a\": 1}"}},
        {L"overlay.exe \"dos palabras\" \u00F1and\u00FA \u20AC \U0001F600", {"dos palabras", "ñandú", "€", "😀"}},
        // A lone surrogate is not UTF-16: that argument becomes empty, the others stay.
        {L"overlay.exe a \xD800 b", {"a", "", "b"}},
        {L"overlay.exe \"\"", {""}},
    };
    for (const Row& row : rows) {
        const auto arguments = argumentsFromCommandLine(row.commandLine.c_str());
        CHECK_MSG(arguments == row.expected, toUtf8(row.commandLine));
    }
}

WINTEST(contentFillsTheClientArea) {
    FakeEngine engine;
    LumenWindow window(engine, EngineProject{});
    CHECK(window.create(L"tessarine", {10, 10}, {640, 480}));
    const HWND view = engine.viewWindow();
    // create hands the host window to adoptedBy and reparents the engine's view under it.
    CHECK(engine.adopter == window.handle());
    CHECK(::GetParent(view) == window.handle());
    CHECK_MSG(sameRect(childRectInParent(view), window.clientArea()), text(childRectInParent(view)));

    // After each SetWindowPos resize, the view is laid out again to match the new client area.
    for (const SIZE size : {SIZE{800, 600}, SIZE{300, 200}, SIZE{1600, 900}}) {
        ::SetWindowPos(window.handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CHECK_MSG(sameRect(childRectInParent(view), window.clientArea()), text(childRectInParent(view)));
    }

    // A DPI change moves the window to the rectangle Windows suggests.
    RECT suggested{100, 120, 1060, 840};
    ::SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    // The suggested rectangle is 960 × 720 at (100, 120). The host applies it exactly and then
    // re-fits the view.
    CHECK_MSG(sameRect(windowRect(window.handle()), suggested), text(windowRect(window.handle())));
    CHECK(sameRect(childRectInParent(view), window.clientArea()));
}

WINTEST(shownOnlyOnceTheFirstFrameIsReady) {
    FakeEngine engine;
    LumenWindow window(engine, EngineProject{});
    CHECK(window.create(L"tessarine", {10, 10}, {640, 480}));
    // create must register a next-frame callback; the window stays hidden until renderFrame runs
    // it once.
    CHECK(!::IsWindowVisible(window.handle()));
    engine.renderFrame();
    CHECK(::IsWindowVisible(window.handle()));
}

WINTEST(engineHearsTopLevelMessagesFirst) {
    FakeEngine engine;
    LumenWindow window(engine, EngineProject{});
    CHECK(window.create(L"tessarine", {10, 10}, {640, 480}));

    ::SendMessageW(window.handle(), WM_FONTCHANGE, 0, 0);
    // With consume empty, the engine declines the message, so the host goes on to its own handling
    // and reloads fonts.
    CHECK(engine.fontReloads == 1);
    CHECK(!engine.offered.empty() && engine.offered.back() == WM_FONTCHANGE);

    // A consumed message gets the engine's answer and nothing else.
    engine.consume = 42;
    CHECK(::SendMessageW(window.handle(), WM_FONTCHANGE, 0, 0) == 42);
    // The count stays at 1 because the host skipped reloadSystemFonts.
    CHECK(engine.fontReloads == 1);
    engine.consume.reset();
}

WINTEST(closingTheWindowQuitsTheLoop) {
    FakeEngine engine;
    {
        LumenWindow window(engine, EngineProject{});
        CHECK(window.create(L"tessarine", {10, 10}, {640, 480}));
        ::DestroyWindow(window.handle());
        // Destroying the window still destroys the engine's view even though no WM_QUIT is posted.
        CHECK(takeQuit() == -1);  // quit on close is off by default
        CHECK(engine.destroyedViews == 1);
    }
    {
        LumenWindow window(engine, EngineProject{});
        CHECK(window.create(L"tessarine", {10, 10}, {640, 480}));
        window.setQuitOnClose(true);
        ::SendMessageW(window.handle(), WM_CLOSE, 0, 0);
        CHECK(window.handle() == nullptr);
        CHECK(takeQuit() == 0);
    }
}

WINTEST(entryPointResults) {
    // A normal run: the window appears with the first frame; closing it ends the loop with 0.
    FakeEngine engine;
    bool wasVisible = false;
    // onLoop runs inside runMessageLoop before the Win32 loop starts. It fires the first frame,
    // records whether the host window became visible, and queues WM_CLOSE so the loop ends with 0.
    engine.onLoop = [&] {
        engine.renderFrame();
        const HWND host = ::FindWindowW(Win32Window::kClassName, nullptr);
        wasVisible = host && ::IsWindowVisible(host);
        if (host) ::PostMessageW(host, WM_CLOSE, 0, 0);
    };
    const wchar_t* commandLine = L"overlay.exe tessarine://auth?token=t0k";
    CHECK(runHost(engine, commandLine, kNoConsole) == 0);
    CHECK(wasVisible);
    // The program token is dropped and the URL reaches the project unchanged, next to fixed asset
    // and ICU data paths.
    CHECK(engine.project.entryPointArguments == std::vector<std::string>{"tessarine://auth?token=t0k"});
    CHECK(engine.project.assetPath == L"data\\lumen_assets");
    CHECK(engine.project.icuDataPath == L"data\\icudtl.dat");
    // After runHost returns, every window is gone and the class is unregistered.
    CHECK(!classExists());

    // No view: 1, and the loop never runs.
    FakeEngine broken;
    broken.failView = true;
    bool looped = false;
    broken.onLoop = [&] { looped = true; };
    // When createView fails, runHost returns 1 before runMessageLoop and still leaves the class
    // unregistered.
    CHECK(runHost(broken, commandLine, kNoConsole) == 1);
    CHECK(!looped);
    CHECK(!classExists());
}

WINTEST(consoleOnlyWhereSomeoneReads) {
    struct Row {
        const char* name;
        bool attaches, debugger, allocates;
        bool expectConsole;
        int expectResyncs;
    };
    // A console results when attach succeeds, or when a debugger is present and allocation
    // succeeds. Allocation alone, without a debugger, gives none. Resync and redirect each happen
    // exactly once, and only when a console is obtained.
    const std::vector<Row> rows = {
        {"started from a prompt", true, false, false, true, 1},
        {"from the desktop", false, false, true, false, 0},
        {"from the desktop under a debugger", false, true, true, true, 1},
        {"debugger but no console possible", false, true, false, false, 0},
    };
    for (const Row& row : rows) {
        // The ConsoleCalls lambdas capture nothing; they reach the current row and counter through
        // these statics, which are reset on every iteration.
        static const Row* current = nullptr;
        static int redirects = 0;
        current = &row;
        redirects = 0;
        const ConsoleCalls calls{[] { return current->attaches; }, [] { return current->debugger; },
                                 [] { return current->allocates; }, [] { ++redirects; }};
        FakeEngine engine;
        CHECK_MSG(attachConsole(calls, engine) == row.expectConsole, row.name);
        CHECK_MSG(engine.resyncs == row.expectResyncs, row.name);
        CHECK_MSG(redirects == row.expectResyncs, row.name);
    }
}

WINTEST(monitorDpiIsReadFromTheSystem) {
    const HMONITOR monitor = ::MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = systemMonitorDpi(monitor);
    // The range 96 to 480 spans 100 % to 500 % scaling.
    CHECK_MSG(dpi >= 96 && dpi <= 480, std::to_string(dpi));
}

WINTEST(titleBarFollowsTheAppsMode) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY handle = nullptr;
    CHECK(::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) ==
          ERROR_SUCCESS);
    // The user's current value is saved so the test can restore it at the end.
    DWORD saved = 0, savedSize = sizeof(saved);
    const bool hadValue = ::RegGetValueW(handle, nullptr, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &saved,
                                         &savedSize) == ERROR_SUCCESS;

    ::RegDeleteValueW(handle, L"AppsUseLightTheme");
    CHECK(!readAppTheme().found);
    for (const DWORD value : {DWORD{0}, DWORD{1}}) {
        ::RegSetValueExW(handle, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof(value));
        const AppTheme theme = readAppTheme();
        CHECK(theme.found);
        CHECK(theme.light == (value != 0));
    }
    // A value of the wrong type counts as missing.
    ::RegSetValueExW(handle, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 4);
    CHECK(!readAppTheme().found);

    // Restores the user's setting, or removes the value if there was none before.
    if (hadValue) {
        ::RegSetValueExW(handle, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved),
                         sizeof(saved));
    } else {
        ::RegDeleteValueW(handle, L"AppsUseLightTheme");
    }
    ::RegCloseKey(handle);
}

// Runs every WINTEST registered in this executable.
int main() { return kaleidra::wintest::runAll(); }
