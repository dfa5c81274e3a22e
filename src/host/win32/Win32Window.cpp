/*
 * Wraps one Win32 top-level window: a shared window class registered on first create and
 * unregistered once no window objects remain, a window procedure that routes messages to the
 * object stored in GWLP_USERDATA, DPI scaling of the initial bounds, one child window kept filling
 * the client area, and a title bar that follows the user's light or dark app theme. Subclasses
 * hook in through onCreate, onDestroy and messageHandler. destroy runs from the destructor, from
 * create and from WM_DESTROY, so each of its steps checks its own state first.
 */
#include "Win32Window.h"

#include <dwmapi.h>

namespace kaleidra::host {

namespace {

// The class is registered by the first window created and unregistered when the last
// window object goes; these two values are what the window objects share.
int liveWindows = 0;
// Set only from RegisterClassW's result and cleared only by a successful unregister.
bool windowClassRegistered = false;

constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr UINT kDefaultDpi = 96;

bool registerWindowClass(WNDPROC procedure) {
    // Every window object shares the class, so only the first create registers it; a failed
    // registration leaves the flag false and create fails.
    if (windowClassRegistered) return true;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The icon comes from this executable's resources; if it is absent, hIcon is null and the
    // system supplies its default icon.
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(Win32Window::kIconResource));
    // With no brush, the default erase leaves the client area unpainted; the child content covers
    // it.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = Win32Window::kClassName;
    windowClassRegistered = ::RegisterClassW(&windowClass) != 0;
    return windowClassRegistered;
}

// Fails while a window of the class is still being destroyed (the last window's
// WM_DESTROY); the caller that started the destruction tries again once it is over.
void unregisterWindowClass() {
    if (!windowClassRegistered) return;
    if (::UnregisterClassW(Win32Window::kClassName, ::GetModuleHandleW(nullptr))) windowClassRegistered = false;
}

// Lets Windows scale the caption and frame with the monitor's DPI (Windows 10 1607+
// does it without this for per-monitor-v2 processes; older ones need the call).
void enableNonClientDpiScaling(HWND window) {
    // The function is looked up at run time so the program still starts where the export is
    // missing; the extra module reference is dropped after the call.
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableFn = BOOL WINAPI(HWND);
    if (auto* enable = reinterpret_cast<EnableFn*>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(window);
    }
    ::FreeLibrary(user32);
}

// dark is a BOOL because the DWM attribute reads a 4-byte value; a failed load or lookup leaves
// the title bar as it was.
void setDarkTitleBar(HWND window, BOOL dark) {
    HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dwm) return;
    using SetAttributeFn = HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD);
    if (auto* set = reinterpret_cast<SetAttributeFn*>(
            reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmSetWindowAttribute")))) {
        set(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
    }
    ::FreeLibrary(dwm);
}

}  // namespace

AppTheme readAppTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    // AppsUseLightTheme 1 means light and 0 dark; a missing value or one of the wrong type gives
    // found false.
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return {};
    return AppTheme{true, value != 0};
}

// The count follows objects, not created windows, so the class stays registered while any object
// exists, even one without a window.
Win32Window::Win32Window(DpiQuery dpiOf) : dpiOf_(std::move(dpiOf)) { ++liveWindows; }

Win32Window::~Win32Window() {
    // Decremented before destroy, so the last object's destroy sees zero and unregisters the
    // class.
    --liveWindows;
    destroy();
}

RECT Win32Window::scaledBounds(Point origin, Size size, UINT dpi) {
    // At 144 DPI the scale is 1.5, so origin (10, 10) and size 1280 x 720 give left 15, top 15,
    // right 1935 and bottom 1095; fractions are truncated toward zero.
    const double scale = static_cast<double>(dpi) / kDefaultDpi;
    const auto scaled = [scale](int logical) { return static_cast<int>(logical * scale); };
    RECT bounds{scaled(origin.x), scaled(origin.y), 0, 0};
    bounds.right = bounds.left + scaled(size.width);
    bounds.bottom = bounds.top + scaled(size.height);
    return bounds;
}

bool Win32Window::classRegistered() { return windowClassRegistered; }

bool Win32Window::create(const std::wstring& title, Point origin, Size size) {
    // Any earlier window goes first, so create can be called again on the same object.
    destroy();
    if (!registerWindowClass(&Win32Window::windowProc)) return false;

    const HMONITOR monitor = ::MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = dpiOf_ ? dpiOf_(monitor) : kDefaultDpi;
    // A query that returns 0 is treated as 96, so the scale is never zero.
    const RECT bounds = scaledBounds(origin, size, dpi ? dpi : kDefaultDpi);

    const HWND window = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, bounds.left, bounds.top,
                                          bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), this);
    if (!window) return false;
    applyTheme();
    // The style has no WS_VISIBLE, so the window stays hidden until show() is called; onCreate
    // decides when that happens.
    return onCreate();
}

bool Win32Window::show() { return ::ShowWindow(window_, SW_SHOWNORMAL); }

void Win32Window::destroy() {
    // onDestroy runs first, while window_ still names the window, and also when no window exists.
    onDestroy();
    if (window_) {
        const HWND window = window_;
        // window_ is cleared before DestroyWindow, so when the resulting WM_DESTROY calls destroy,
        // it finds no window to destroy again.
        window_ = nullptr;
        ::DestroyWindow(window);
    }
    // Only the last object's destructor reaches zero; during the last window's own WM_DESTROY the
    // unregister fails and the flag stays set.
    if (liveWindows == 0) unregisterWindowClass();
}

void Win32Window::setChildContent(HWND content) {
    childContent_ = content;
    ::SetParent(content, window_);
    const RECT area = clientArea();
    ::MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ::SetFocus(content);
}

RECT Win32Window::clientArea() const {
    RECT area{};
    // Without a window the area is all zeros.
    if (window_) ::GetClientRect(window_, &area);
    return area;
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is where the creation parameter is first taken; any message handled before it,
    // such as WM_GETMINMAXINFO, goes to DefWindowProcW because no object is stored yet.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->window_ = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // After WM_DESTROY clears the pointer, later messages such as WM_NCDESTROY fall through to
    // DefWindowProcW.
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->messageHandler(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // The system is destroying the window: nothing may destroy it a second time,
        // and the object must not hear of it again.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        destroy();
        // Only a window marked quit-on-close ends the thread's message loop.
        if (quitOnClose_) ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows supplies a rectangle sized for the new DPI; applying it keeps the window's
        // logical size as it moves between monitors.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // This keeps the child filling the client area after every resize, including the resize
        // caused by a DPI change.
        if (childContent_) {
            const RECT area = clientArea();
            ::MoveWindow(childContent_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // When the window is activated again, focus goes back to the child content.
        if (childContent_) ::SetFocus(childContent_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTheme();
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::applyTheme() {
    if (!window_) return;
    const AppTheme theme = readAppTheme();
    // A theme that could not be read leaves the title bar unchanged; a light theme gives a light
    // bar and a dark theme a dark one.
    if (!theme.found) return;
    setDarkTitleBar(window_, theme.light ? FALSE : TRUE);
}

}  // namespace kaleidra::host
