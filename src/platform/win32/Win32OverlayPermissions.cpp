/*
 * Checks that overlays can be drawn translucent by creating a throwaway 1×1 layered popup and
 * giving it alpha. Each failed step returns its warning text, and nullopt means every step passed.
 */
#include "Win32OverlayPermissions.h"

#include <windows.h>

namespace kaleidra::win32 {

namespace {
// Only gives the probe class a procedure; every message gets default handling.
LRESULT CALLBACK dummyWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

std::optional<std::string> Win32OverlayPermissions::checkSupport() {
    // Only among the modules already loaded: the probe does not load it.
    if (!::GetModuleHandleW(L"dwmapi.dll")) {
        return std::string("No se detectó la librería dwmapi.dll. El compositor DWM podría no estar disponible; "
                           "la transparencia podría fallar.");
    }
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = dummyWndProc;
    wc.hInstance = module;
    wc.lpszClassName = kProbeClass;
    // Never unregistered: a second check finds the class already there and goes on.
    if (!::RegisterClassW(&wc)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS) {
            return "No se pudo registrar clase de prueba para overlay. Error Win32: " + std::to_string(error);
        }
    }
    // The probe has no WS_VISIBLE and is never shown. It is destroyed before the alpha result is
    // looked at, so no path leaves it behind.
    HWND probe = ::CreateWindowExW(WS_EX_LAYERED, kProbeClass, L"vorn_overlay_test", WS_POPUP, 0, 0, 1, 1, nullptr,
                                   nullptr, module, nullptr);
    if (!probe) {
        return "No se pudo crear ventana de prueba (layered). Error Win32: " + std::to_string(::GetLastError());
    }
    // Alpha 128 of 255 makes the window about half transparent.
    const BOOL alphaSet = ::SetLayeredWindowAttributes(probe, 0, 128, LWA_ALPHA);
    ::DestroyWindow(probe);
    if (!alphaSet) {
        return "SetLayeredWindowAttributes falló (no se soporta layered windows?). Error Win32: " +
               std::to_string(::GetLastError());
    }
    return std::nullopt;
}

}  // namespace kaleidra::win32
