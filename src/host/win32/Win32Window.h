#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace kaleidra::host {

// A top-level window of the class "LUMEN_RUNNER_WIN32_WINDOW", sized for the DPI of
// the monitor it opens on, with a title bar that follows the user's light/dark
// setting and one child window (the content) filling its client area.
class Win32Window {
public:
    static constexpr const wchar_t* kClassName = L"LUMEN_RUNNER_WIN32_WINDOW";
    static constexpr int kIconResource = 101;

    using DpiQuery = std::function<UINT(HMONITOR)>;

    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };

    explicit Win32Window(DpiQuery dpiOf);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden; origin and size are in logical pixels.
    bool create(const std::wstring& title, Point origin, Size size);
    bool show();
    void destroy();

    void setChildContent(HWND content);
    RECT clientArea() const;
    void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
    HWND handle() const { return window_; }

    // The physical bounds for logical ones on a monitor of `dpi`.
    static RECT scaledBounds(Point origin, Size size, UINT dpi);
    // Whether the window class is registered now (for tests and diagnostics).
    static bool classRegistered();

protected:
    virtual LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onCreate() { return true; }
    virtual void onDestroy() {}

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void applyTheme();

    DpiQuery dpiOf_;
    bool quitOnClose_ = false;
    HWND window_ = nullptr;
    HWND childContent_ = nullptr;
};

// The user's "AppsUseLightTheme" setting: true for light, false for dark, or false
// with `found` cleared when it cannot be read.
struct AppTheme {
    bool found = false;
    bool light = true;
};
AppTheme readAppTheme();

}  // namespace kaleidra::host
