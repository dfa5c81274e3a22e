/*
 * Registers global hotkeys on a hidden message-only window and turns them into Pressed and
 * Released edges for one handler. Each binding is keyed by its hotkey id, which is also the id of
 * the window timer that polls for release. WM_HOTKEY starts that timer, and the poll stops it once
 * the key is up. The window finds its object through GWLP_USERDATA, set right after creation.
 */
#include "Win32GlobalHotkeys.h"

namespace kaleidra::win32 {

namespace {
constexpr const wchar_t* kClassName = L"KaleidraGlobalHotkeys";

void registerWindowClass(HINSTANCE module, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    ::RegisterClassW(&wc);  // already registered by an earlier instance: fine
}

// MOD_NOREPEAT keeps a held combination from sending repeated WM_HOTKEY messages; the held flag in
// onHotkey guards the same case.
UINT modifiersOf(unsigned mods) {
    UINT native = MOD_NOREPEAT;
    if (mods & hotkeymod::kControl) native |= MOD_CONTROL;
    if (mods & hotkeymod::kShift) native |= MOD_SHIFT;
    if (mods & hotkeymod::kAlt) native |= MOD_ALT;
    if (mods & hotkeymod::kMeta) native |= MOD_WIN;
    return native;
}
}  // namespace

Win32GlobalHotkeys::Win32GlobalHotkeys() {
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    registerWindowClass(module, &Win32GlobalHotkeys::windowProc);
    hwnd_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (hwnd_) ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32GlobalHotkeys::~Win32GlobalHotkeys() {
    // Hotkeys and timers belong to the window, so they are released before it is destroyed.
    unregisterAll();
    if (hwnd_) ::DestroyWindow(hwnd_);
}

UINT Win32GlobalHotkeys::virtualKeyOf(const HotkeyChord& chord) {
    if (chord.windowsVk) return chord.windowsVk;
    // VkKeyScanW takes one UTF-16 unit, so zero and characters above 0xFFFF have no key.
    if (chord.character == 0 || chord.character > 0xFFFF) return 0;
    const SHORT scan = ::VkKeyScanW(static_cast<WCHAR>(chord.character));
    // -1 means the layout has no key for the character; otherwise the low byte is the virtual key,
    // and the high byte, the shift state, is dropped.
    if (scan == -1) return 0;
    return static_cast<UINT>(scan & 0xFF);
}

HotkeyRegistration Win32GlobalHotkeys::registerHotkey(const std::string& identifier, const HotkeyChord& chord) {
    if (!hwnd_) return {HotkeyRegistration::Status::Failed, "no message window"};
    // An identifier bound earlier is unregistered first, so each identifier holds at most one
    // hotkey.
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
        if (it->second.identifier == identifier) {
            unregisterId(it->first);
            break;
        }
    }
    const UINT vk = virtualKeyOf(chord);
    if (!vk) return {HotkeyRegistration::Status::InvalidKey, "no virtual key for this key"};
    // Each call takes a fresh id, also when registration then fails.
    const int id = nextId_++;
    if (!::RegisterHotKey(hwnd_, id, modifiersOf(chord.modifiers), vk)) {
        const DWORD error = ::GetLastError();
        const auto status = error == ERROR_HOTKEY_ALREADY_REGISTERED ? HotkeyRegistration::Status::Conflict
                                                                     : HotkeyRegistration::Status::Failed;
        return {status, "RegisterHotKey error " + std::to_string(error)};
    }
    bindings_[id] = Binding{identifier, vk, false};
    return {HotkeyRegistration::Status::Registered, {}};
}

void Win32GlobalHotkeys::unregisterId(int id) {
    ::UnregisterHotKey(hwnd_, id);
    ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
    bindings_.erase(id);
}

void Win32GlobalHotkeys::unregisterAll() {
    while (!bindings_.empty()) unregisterId(bindings_.begin()->first);
}

LRESULT CALLBACK Win32GlobalHotkeys::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent during CreateWindowExW arrive before the pointer is stored; self is null then,
    // and they go to DefWindowProcW.
    auto* self = reinterpret_cast<Win32GlobalHotkeys*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_HOTKEY) {
        self->onHotkey(static_cast<int>(wParam));
        return 0;
    }
    if (self && message == WM_TIMER) {
        self->onPoll(static_cast<int>(wParam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32GlobalHotkeys::onHotkey(int id) {
    auto it = bindings_.find(id);
    if (it == bindings_.end() || it->second.held) return;
    it->second.held = true;
    ::SetTimer(hwnd_, static_cast<UINT_PTR>(id), kReleasePollMs, nullptr);
    // Copied because the handler may unregister this binding and erase the entry `it` refers to.
    const std::string identifier = it->second.identifier;
    if (handler_) handler_(identifier, HotkeyEdge::Pressed);
}

void Win32GlobalHotkeys::onPoll(int id) {
    auto it = bindings_.find(id);
    if (it == bindings_.end()) {
        ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
        return;
    }
    // Only the main key is polled, so letting go of it ends the hold even while the modifiers stay
    // down.
    if (::GetAsyncKeyState(static_cast<int>(it->second.vk)) & 0x8000) return;
    ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
    it->second.held = false;
    const std::string identifier = it->second.identifier;
    if (handler_) handler_(identifier, HotkeyEdge::Released);
}

}  // namespace kaleidra::win32
