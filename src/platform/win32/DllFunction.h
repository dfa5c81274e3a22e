#pragma once

#include <windows.h>

namespace kaleidra::win32 {

// Binds a function of a system DLL by name at run time. The DLL is looked up in
// the system directory only, never beside the program or in the working directory.
// Null when the DLL or the function is missing.
template <typename Fn>
Fn* bindSystemFunction(const wchar_t* dll, const char* name) {
    HMODULE module = ::GetModuleHandleW(dll);
    if (!module) module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace kaleidra::win32
