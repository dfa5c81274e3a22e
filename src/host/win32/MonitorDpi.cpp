/*
 * Asks shcore for a monitor's effective DPI, falling back to the screen's horizontal logical DPI
 * and then to 96.
 */
#include "MonitorDpi.h"

namespace kaleidra::host {

UINT systemMonitorDpi(HMONITOR monitor) {
    using GetDpiForMonitorFn = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    // shcore is loaded from System32 only and released right after the call.
    if (HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        auto* getDpi = reinterpret_cast<GetDpiForMonitorFn*>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0, y = 0;
        const bool ok = getDpi && getDpi(monitor, kEffectiveDpi, &x, &y) == S_OK && x > 0;
        ::FreeLibrary(shcore);
        if (ok) return x;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    // A missing DC or a zero from GetDeviceCaps gives 96, so callers never get 0.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace kaleidra::host
