/*
 * Turns this process's own top-level window into a topmost overlay across the desktop and back
 * again. init finds the window and saves its style and extended style. enableOverlay makes it a
 * layered topmost popup, and disableOverlay restores the saved styles. While the overlay is
 * enabled, a window region built from the panel's rectangles limits where the window draws and
 * takes input, and the sizing calls stretch it over the screens. Every instance call except init
 * does nothing, or returns an error, until init has found a handle.
 */
#include "Win32OverlayWindow.h"

#include <cmath>
#include <cwchar>

namespace kaleidra::win32 {

namespace {
constexpr LONG_PTR kPopupVisible = static_cast<LONG_PTR>(0x90000000u);  // WS_POPUP | WS_VISIBLE
constexpr UINT kKeepPlaceFrameChanged = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED;  // 0x33
constexpr UINT kKeepPlace = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;                                   // 0x13
constexpr UINT kPlaceOnly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;                          // 0x34

struct Search {
    DWORD processId = 0;
    const wchar_t* className = nullptr;  // none: the first visible window
    HWND found = nullptr;
};

bool hasClass(HWND hwnd, const wchar_t* className) {
    wchar_t name[256] = {};
    return ::GetClassNameW(hwnd, name, 256) > 0 && std::wcscmp(name, className) == 0;
}

// Windows of other processes are skipped. With a class name the match is by class, otherwise by
// visibility. Returning FALSE stops the enumeration, so found holds the first match in enumeration
// order, or stays null.
BOOL CALLBACK enumWindowsCallback(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner != search->processId) return TRUE;
    const bool match = search->className ? hasClass(hwnd, search->className) : ::IsWindowVisible(hwnd) != FALSE;
    if (!match) return TRUE;
    search->found = hwnd;
    return FALSE;
}

HWND findInCurrentProcess(const wchar_t* className) {
    // The search state travels in the callback's parameter, not in module variables.
    Search search;
    search.processId = ::GetCurrentProcessId();
    search.className = className;
    ::EnumWindows(enumWindowsCallback, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Rounds to the nearest pixel, with halves going away from zero: 20.5 becomes 21 and -0.5 becomes
// -1.
int roundEdge(double v) { return static_cast<int>(std::lround(v)); }

HRGN rectRegion(const OverlayRect& r) {
    return ::CreateRectRgn(roundEdge(r.left), roundEdge(r.top), roundEdge(r.right), roundEdge(r.bottom));
}
}  // namespace

HWND Win32OverlayWindow::findMainWindowOfCurrentProcess() {
    // Only this process's windows: the settings window is a second process of the
    // same program with a host window of the same class.
    if (HWND host = findInCurrentProcess(kHostClass)) return host;
    return findInCurrentProcess(nullptr);
}

OverlayWindow::Error Win32OverlayWindow::init() {
    // A second call keeps the first handle and the styles saved with it, so the overlay's own
    // styles never replace the saved ones.
    if (hwnd_) return std::nullopt;
    HWND found = findMainWindowOfCurrentProcess();
    if (!found) return std::string("No se encontró la ventana principal del runner Lumen (HWND = 0).");
    hwnd_ = found;
    savedExStyle_ = ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    savedStyle_ = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
    return std::nullopt;
}

OverlayWindow::Error Win32OverlayWindow::enableOverlay() {
    if (!hwnd_) return std::string("OverlayWindow no inicializada.");
    if (enabled_) return std::nullopt;
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, kPopupVisible);
    LONG_PTR ex = ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    // Adds the layered and topmost bits and clears WS_EX_APPWINDOW. Every other extended bit is
    // kept.
    ex = (ex | WS_EX_LAYERED | WS_EX_TOPMOST) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
    ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex);
    ::SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlaceFrameChanged);
    // Styles set through SetWindowLongPtrW take effect only after the SetWindowPos call with
    // SWP_FRAMECHANGED above. That call also puts the window in the topmost band without moving or
    // sizing it.
    enabled_ = true;
    return std::nullopt;
}

void Win32OverlayWindow::disableOverlay() {
    if (!hwnd_ || !enabled_) return;
    ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, savedExStyle_);
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, savedStyle_);
    ::SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, kKeepPlaceFrameChanged);
    // The handle is kept, so enableOverlay can run again later.
    clearInteractiveRegion();
    enabled_ = false;
}

void Win32OverlayWindow::setClickThrough() {
    if (!hwnd_ || !enabled_) return;
    // Pass-through outside the panel comes from the region alone, never WS_EX_TRANSPARENT.
    const LONG_PTR ex = ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
    ::SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
}

void Win32OverlayWindow::setInteractiveRects(const std::vector<OverlayRect>& rects) {
    if (!hwnd_ || !enabled_) return;
    // With no rectangles, the region is removed, so the whole window takes drawing and input
    // again.
    if (rects.empty()) {
        clearInteractiveRegion();
        return;
    }
    // Starts from the first rectangle and ORs in each further one, deleting each part once it is
    // merged. For example, {0,0,100,50} and {0,40,100,200} become one region 100 wide and 200
    // high.
    HRGN result = rectRegion(rects.front());
    for (std::size_t i = 1; i < rects.size(); ++i) {
        HRGN part = rectRegion(rects[i]);
        ::CombineRgn(result, result, part, RGN_OR);
        ::DeleteObject(part);
    }
    // The system owns the region from here on.
    if (!::SetWindowRgn(hwnd_, result, TRUE)) ::DeleteObject(result);
}

void Win32OverlayWindow::clearInteractiveRegion() {
    if (hwnd_) ::SetWindowRgn(hwnd_, nullptr, TRUE);
}

// The virtual screen's origin can be negative. With a 1920-pixel monitor to the left of a
// 1920-pixel primary, x is -1920 and the width is 3840.
void Win32OverlayWindow::makeFullScreenOnVirtualDesktop() {
    if (!hwnd_ || !enabled_) return;
    ::SetWindowPos(hwnd_, HWND_TOPMOST, ::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                   ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN), kPlaceOnly);
}

// Needs only a handle, not an enabled overlay.
void Win32OverlayWindow::makeFullScreenOnPrimaryOnly() {
    if (!hwnd_) return;
    ::SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN),
                   kPlaceOnly);
}

void Win32OverlayWindow::stabilize() {
    if (!hwnd_ || !enabled_) return;
    ::SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
    makeFullScreenOnVirtualDesktop();
}

}  // namespace kaleidra::win32
