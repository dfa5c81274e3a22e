/*
 * Tests the Win32 overlay pieces against real windows: finding the host window, switching it into
 * overlay mode and back, hit-test regions, placement, the default passthrough hotkey, the support
 * check and global hotkeys. Most tests share one host-class window, made on first use by host(),
 * so they act on the same window in sequence, and a test that changes its styles must leave them
 * as it found them. Windows of other classes hold hotkey combinations so that conflicts are seen
 * from outside. The program also starts itself with --hold-host-window, acting as a second process
 * that owns its own host-class window.
 */
#include "Check.h"

#include "Win32GlobalHotkeys.h"
#include "Win32InputPassthrough.h"
#include "Win32OverlayPermissions.h"
#include "Win32OverlayWindow.h"

#include <string>
#include <vector>

using namespace kaleidra;
using namespace kaleidra::win32;

namespace {

LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// RegisterClassW fails once a name is registered; the result is ignored so one class can back
// several windows. WS_EX_APPWINDOW starts set so the overlay test can see it removed.
HWND makeWindow(const wchar_t* className, DWORD style = WS_OVERLAPPEDWINDOW) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);
    HWND hwnd = ::CreateWindowExW(WS_EX_APPWINDOW, className, L"test", style, 100, 100, 640, 480, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

// Runs the thread's messages until `done` holds or two seconds have passed.
template <typename Done>
bool pumpUntil(Done done) {
    // Two seconds from now; GetTickCount64 does not wrap, so deadline - now stays positive while
    // now is before the deadline.
    const ULONGLONG deadline = ::GetTickCount64() + 2000;
    while (!done()) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return true;
}

// Each pair is a virtual key and whether it goes down; all events are injected in order as one
// SendInput batch, as if typed.
void sendKeys(const std::vector<std::pair<WORD, bool>>& keys) {
    std::vector<INPUT> inputs;
    for (const auto& [vk, down] : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// kind holds GetWindowRgn's result; ERROR, the default, means the window has no region, so the
// whole window takes input.
struct RegionInfo {
    int kind = ERROR;
    RECT box{};
};

RegionInfo windowRegion(HWND hwnd) {
    RegionInfo info;
    HRGN rgn = ::CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies the window's region into rgn rather than handing it over, so rgn is
    // deleted here either way.
    info.kind = ::GetWindowRgn(hwnd, rgn);
    if (info.kind != ERROR) ::GetRgnBox(rgn, &info.box);
    ::DeleteObject(rgn);
    return info;
}

bool regionContains(HWND hwnd, int x, int y) {
    HRGN rgn = ::CreateRectRgn(0, 0, 0, 0);
    // A window without a region contains no point here, even though it takes input everywhere.
    const bool inside = ::GetWindowRgn(hwnd, rgn) != ERROR && ::PtInRegion(rgn, x, y);
    ::DeleteObject(rgn);
    return inside;
}

bool isTopmost(HWND hwnd) { return (::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// One host window for the whole run, as in the program.
struct HostSearch {
    // The process whose host window is sought; found stays null when no window matches.
    DWORD processId;
    HWND found;
};

// Skips windows of other processes or other classes; returning FALSE at the first match stops
// EnumWindows.
BOOL CALLBACK findHostOf(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<HostSearch*>(lParam);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    // A class name longer than 63 characters would be cut here and so never match.
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    if (owner != search->processId || std::wstring(name) != Win32OverlayWindow::kHostClass) return TRUE;
    search->found = hwnd;
    return FALSE;
}

HWND hostWindowOf(DWORD processId) {
    HostSearch search{processId, nullptr};
    ::EnumWindows(findHostOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Made on the first call and kept for the whole run, so any test that needs it absent must run
// before the first call.
HWND host() {
    static HWND window = makeWindow(Win32OverlayWindow::kHostClass);
    return window;
}

}  // namespace

// Before the host window exists the search falls back to a visible window of this
// process; once it exists the host wins by its class.
WINTEST(findsHostWindowByClassFirst) {
    HWND other = makeWindow(L"SomeOtherClass");
    CHECK(other != nullptr);
    CHECK(Win32OverlayWindow::findMainWindowOfCurrentProcess() == other);
    CHECK(host() != nullptr);
    CHECK(Win32OverlayWindow::findMainWindowOfCurrentProcess() == host());
    ::DestroyWindow(other);
}

// The settings window is a second process with a host window of the same class:
// the overlay must never take that one.
WINTEST(neverTakesAnotherProcesssHostWindow) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The event name carries this process id so separate runs do not share it; the child receives
    // the name and sets the event once its window exists.
    const std::wstring ready = L"Local\\kaleidra-test-host-ready-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE readyEvent = ::CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
    CHECK(readyEvent != nullptr);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --hold-host-window " + ready;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    // The child is this same executable; its main sees --hold-host-window and never runs the
    // tests.
    CHECK(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    CHECK(::WaitForSingleObject(readyEvent, 15000) == WAIT_OBJECT_0);
    // hostWindowOf confirms the child really owns a host-class window before the search is
    // compared against it.
    HWND theirs = hostWindowOf(child.dwProcessId);
    CHECK(theirs != nullptr);
    CHECK(Win32OverlayWindow::findMainWindowOfCurrentProcess() != theirs);
    ::TerminateProcess(child.hProcess, 0);
    ::WaitForSingleObject(child.hProcess, 5000);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(readyEvent);
}

WINTEST(enableBeforeInitIsAnError) {
    Win32OverlayWindow overlay;
    const auto error = overlay.enableOverlay();
    // Without init, enableOverlay returns an error message and leaves overlay mode off.
    CHECK(error && *error == "OverlayWindow no inicializada.");
    CHECK(!overlay.isEnabled());
    // Without overlay mode, region and placement calls change nothing.
    overlay.setInteractiveRects({{0, 0, 10, 10}});
    // host() may create the shared window here; either way, it must still have no region.
    CHECK(windowRegion(host()).kind == ERROR);
}

WINTEST(overlayModeStylesRegionAndRestore) {
    HWND hwnd = host();
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    Win32OverlayWindow overlay;
    // init and enableOverlay return an empty value on success; init records the handle and the
    // window's current styles for the later restore.
    CHECK(!overlay.init());
    CHECK(overlay.windowHandle() == reinterpret_cast<std::int64_t>(hwnd));
    CHECK(overlay.savedStyle() == style);
    CHECK(overlay.savedExStyle() == exStyle);

    CHECK(!overlay.enableOverlay());
    // The system adds WS_CLIPSIBLINGS to every top-level window.
    const DWORD popup = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS);
    // With that bit removed, the style must equal exactly this value, so no other bit of the
    // original style survives.
    CHECK(popup == 0x90000000u);
    const LONG_PTR ex = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // Layered and topmost are added, and the taskbar flag WS_EX_APPWINDOW is removed.
    CHECK((ex & WS_EX_LAYERED) && (ex & WS_EX_TOPMOST) && !(ex & WS_EX_APPWINDOW));
    CHECK(!overlay.enableOverlay());  // twice: nothing more
    CHECK(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) == ex);

    // The virtual desktop spans all monitors; its origin can be negative when a monitor lies left
    // of or above the primary.
    overlay.makeFullScreenOnVirtualDesktop();
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    CHECK(r.left == ::GetSystemMetrics(SM_XVIRTUALSCREEN) && r.top == ::GetSystemMetrics(SM_YVIRTUALSCREEN));
    CHECK(r.right - r.left == ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    CHECK(r.bottom - r.top == ::GetSystemMetrics(SM_CYVIRTUALSCREEN));

    // Fractional edges round to the nearest pixel; the region is the union.
    overlay.setInteractiveRects({{10.5, 10.4, 100.4, 50.5}, {200, 200, 300, 260}});
    // Rounding turns the first rectangle into 11,10 to 100,51, with exclusive right and bottom
    // edges; the second stays 200,200 to 300,260. Two separate rectangles make a complex region
    // whose box is 11,10 to 300,260.
    const RegionInfo region = windowRegion(hwnd);
    CHECK(region.kind == COMPLEXREGION);
    CHECK(region.box.left == 11 && region.box.top == 10 && region.box.right == 300 && region.box.bottom == 260);
    CHECK(regionContains(hwnd, 11, 10) && !regionContains(hwnd, 10, 10));
    // 99,50 is the last pixel inside the first rectangle; x 100 and y 51 fall on its exclusive
    // edges.
    CHECK(regionContains(hwnd, 99, 50) && !regionContains(hwnd, 100, 50) && !regionContains(hwnd, 99, 51));
    CHECK(regionContains(hwnd, 250, 230) && !regionContains(hwnd, 150, 150));

    overlay.setInteractiveRects({{0, 0, 420, 42}});
    // A single rectangle gives a simple region.
    CHECK(windowRegion(hwnd).kind == SIMPLEREGION);
    overlay.setInteractiveRects({});  // empty: no region, the whole window takes input
    CHECK(windowRegion(hwnd).kind == ERROR);

    // The window must stay topmost without gaining WS_EX_TRANSPARENT, and stabilize must keep it
    // topmost.
    overlay.setClickThrough();
    CHECK(isTopmost(hwnd) && !(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT));
    overlay.stabilize();
    CHECK(isTopmost(hwnd));

    // A region is set again so that disabling is seen to remove it along with the styles and the
    // topmost state.
    overlay.setInteractiveRects({{0, 0, 50, 50}});
    overlay.disableOverlay();
    CHECK(!overlay.isEnabled());
    // The restored styles equal those read before init, bit for bit.
    CHECK(::GetWindowLongPtrW(hwnd, GWL_STYLE) == style);
    CHECK(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) == exStyle);
    CHECK(windowRegion(hwnd).kind == ERROR);
    CHECK(!isTopmost(hwnd));
    overlay.disableOverlay();  // not enabled: nothing changes
    CHECK(::GetWindowLongPtrW(hwnd, GWL_STYLE) == style);

    // The primary-only placement needs only the handle.
    overlay.makeFullScreenOnPrimaryOnly();
    ::GetWindowRect(hwnd, &r);
    // The primary monitor's origin is 0,0, and the window spans its full width.
    CHECK(r.left == 0 && r.top == 0 && r.right == ::GetSystemMetrics(SM_CXSCREEN));

    // A later init keeps the first saved styles.
    CHECK(!overlay.init());
    CHECK(overlay.savedStyle() == style);
}

// registerDefaultHotkey needs both init and overlay mode, and it fails while another window holds
// the combination.
WINTEST(defaultHotkeyOnlyInOverlayModeAndRefusedWhenTaken) {
    Win32OverlayWindow overlay;
    Win32InputPassthrough passthrough(overlay);
    CHECK(!passthrough.registerDefaultHotkey());  // not initialised
    CHECK(!overlay.init());
    CHECK(!passthrough.registerDefaultHotkey());  // not in overlay mode
    CHECK(!overlay.enableOverlay());
    CHECK(passthrough.registerDefaultHotkey());
    CHECK(passthrough.isRegistered());

    HWND other = makeWindow(L"OtherProgram");
    // The other window asks for the same modifiers and key; failing with
    // ERROR_HOTKEY_ALREADY_REGISTERED shows the passthrough holds them.
    CHECK(!::RegisterHotKey(other, 7, MOD_CONTROL | MOD_SHIFT, 0x4F));
    CHECK(::GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED);

    passthrough.unregisterHotkey();
    CHECK(!passthrough.isRegistered());
    // After unregisterHotkey the combination is free, so the other window can take it.
    CHECK(::RegisterHotKey(other, 7, MOD_CONTROL | MOD_SHIFT, 0x4F));
    CHECK(!passthrough.registerDefaultHotkey());  // another program holds it now
    CHECK(passthrough.lastError() == ERROR_HOTKEY_ALREADY_REGISTERED);
    ::UnregisterHotKey(other, 7);
    ::DestroyWindow(other);
    // Takes the shared host window out of overlay mode for the tests that follow.
    overlay.disableOverlay();
}

WINTEST(supportCheckRunsTwice) {
    Win32OverlayPermissions permissions;
    // The missing-library warning can only be tested while the library is unloaded, so this branch
    // runs once and then loads it for the later checks.
    if (!::GetModuleHandleW(L"dwmapi.dll")) {
        const auto warning = permissions.checkSupport();
        CHECK(warning && warning->find("dwmapi.dll") != std::string::npos);
        ::LoadLibraryW(L"dwmapi.dll");
    }
    const auto first = permissions.checkSupport();
    CHECK_MSG(!first, first.value_or(""));
    const auto second = permissions.checkSupport();  // the probe class is already registered
    CHECK_MSG(!second, second.value_or(""));
}

WINTEST(globalHotkeyReportsPressAndRelease) {
    Win32GlobalHotkeys hotkeys;
    std::vector<std::string> seen;
    // Records each id and edge as text so the order of presses and releases can be compared.
    hotkeys.setHandler([&](const std::string& id, HotkeyEdge edge) {
        seen.push_back(id + (edge == HotkeyEdge::Pressed ? ":down" : ":up"));
    });
    HotkeyChord chord;
    chord.modifiers = hotkeymod::kControl | hotkeymod::kAlt;
    chord.character = U'k';
    // A lowercase character maps to the uppercase letter's virtual key.
    CHECK(Win32GlobalHotkeys::virtualKeyOf(chord) == 'K');
    CHECK(hotkeys.registerHotkey("hide-id", chord).ok());

    sendKeys({{VK_CONTROL, true}, {VK_MENU, true}, {'K', true}});
    // The handler runs from messages on this thread, so they must be pumped for the press to
    // arrive.
    CHECK(pumpUntil([&] { return !seen.empty(); }));
    sendKeys({{'K', false}, {VK_MENU, false}, {VK_CONTROL, false}});
    CHECK(pumpUntil([&] { return seen.size() >= 2; }));
    CHECK((seen == std::vector<std::string>{"hide-id:down", "hide-id:up"}));

    // A combination held elsewhere is a conflict, not a success.
    HWND other = makeWindow(L"OtherProgram2");
    CHECK(::RegisterHotKey(other, 9, MOD_CONTROL | MOD_SHIFT, VK_F5));
    HotkeyChord taken;
    taken.modifiers = hotkeymod::kControl | hotkeymod::kShift;
    taken.windowsVk = VK_F5;
    // Ctrl+Shift+F5 is held by the other window, so registration must report the Conflict status.
    CHECK(hotkeys.registerHotkey("mute-id", taken).status == HotkeyRegistration::Status::Conflict);
    ::UnregisterHotKey(other, 9);
    ::DestroyWindow(other);

    // After unregistering, the combination is free for others again.
    hotkeys.unregisterAll();
    HWND third = makeWindow(L"OtherProgram3");
    // Succeeds only if unregisterAll released Ctrl+Alt+K, which this test registered earlier.
    CHECK(::RegisterHotKey(third, 9, MOD_CONTROL | MOD_ALT, 'K'));
    ::DestroyWindow(third);
}

int main(int argc, char** argv) {
    // Child mode for neverTakesAnotherProcesssHostWindow: argv[2] is the name of the ready event.
    if (argc > 2 && std::string(argv[1]) == "--hold-host-window") {
        makeWindow(Win32OverlayWindow::kHostClass);
        const std::string ready = argv[2];
        // Sets the event only after the window exists, then pumps messages until the parent
        // terminates the process.
        if (HANDLE event = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, ready.c_str())) ::SetEvent(event);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
        return 0;
    }
    return kaleidra::wintest::runAll();
}
