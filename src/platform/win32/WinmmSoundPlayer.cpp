/*
 * Plays WAV files and beeps through functions that are bound on demand. Each play call tries the
 * binding again, so a missing function is reported as text on every call.
 */
#include "WinmmSoundPlayer.h"

#include "DllFunction.h"

#include <thread>

namespace kaleidra::win32 {

bool WinmmSoundPlayer::bind() {
    // Only null slots are looked up, so functions already bound by WinmmApi::bindSystem are kept.
    if (!api_.Beep) api_.Beep = bindSystemFunction<BOOL WINAPI(DWORD, DWORD)>(L"kernel32.dll", "Beep");
    if (!api_.PlaySoundW) {
        api_.PlaySoundW = bindSystemFunction<BOOL WINAPI(LPCWSTR, HMODULE, DWORD)>(L"winmm.dll", "PlaySoundW");
    }
    return api_.Beep && api_.PlaySoundW;
}

std::string WinmmSoundPlayer::playFile(const std::wstring& path) {
    bind();
    if (!api_.PlaySoundW) return "PlaySoundW is not available";
    // The path is a zero-terminated UTF-16 string for the call's duration.
    if (!api_.PlaySoundW(path.c_str(), nullptr, kPlayFlags)) return "PlaySoundW returned FALSE";
    return {};
}

std::string WinmmSoundPlayer::beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    bind();
    if (!api_.Beep) return "Beep is not available";
    auto* fn = api_.Beep;
    try {
        // The detached thread gets copies of the function pointer and the arguments, so the caller
        // returns at once. If no thread can be started, std::thread throws std::system_error.
        std::thread([fn, frequencyHz, durationMs] { fn(frequencyHz, durationMs); }).detach();
    } catch (const std::exception& e) {
        return std::string("no thread for the beep: ") + e.what();
    }
    return {};
}

}  // namespace kaleidra::win32
