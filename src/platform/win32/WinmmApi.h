#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace kaleidra::win32 {

// The winmm.dll and kernel32.dll functions of the audio code, bound by name at run
// time. A missing function stays null. Tests hand in a table of their own.
struct WinmmApi {
    UINT(WINAPI* waveInGetNumDevs)() = nullptr;
    MMRESULT(WINAPI* waveInGetDevCapsW)(UINT_PTR, LPWAVEINCAPSW, UINT) = nullptr;
    UINT(WINAPI* waveOutGetNumDevs)() = nullptr;
    MMRESULT(WINAPI* waveOutGetDevCapsW)(UINT_PTR, LPWAVEOUTCAPSW, UINT) = nullptr;

    MMRESULT(WINAPI* waveInOpen)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) = nullptr;
    MMRESULT(WINAPI* waveInPrepareHeader)(HWAVEIN, LPWAVEHDR, UINT) = nullptr;
    MMRESULT(WINAPI* waveInAddBuffer)(HWAVEIN, LPWAVEHDR, UINT) = nullptr;
    MMRESULT(WINAPI* waveInStart)(HWAVEIN) = nullptr;
    MMRESULT(WINAPI* waveInStop)(HWAVEIN) = nullptr;
    MMRESULT(WINAPI* waveInReset)(HWAVEIN) = nullptr;
    MMRESULT(WINAPI* waveInUnprepareHeader)(HWAVEIN, LPWAVEHDR, UINT) = nullptr;
    MMRESULT(WINAPI* waveInClose)(HWAVEIN) = nullptr;

    MMRESULT(WINAPI* waveOutOpen)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) = nullptr;
    MMRESULT(WINAPI* waveOutPrepareHeader)(HWAVEOUT, LPWAVEHDR, UINT) = nullptr;
    MMRESULT(WINAPI* waveOutWrite)(HWAVEOUT, LPWAVEHDR, UINT) = nullptr;
    MMRESULT(WINAPI* waveOutReset)(HWAVEOUT) = nullptr;
    MMRESULT(WINAPI* waveOutUnprepareHeader)(HWAVEOUT, LPWAVEHDR, UINT) = nullptr;
    MMRESULT(WINAPI* waveOutClose)(HWAVEOUT) = nullptr;

    BOOL(WINAPI* PlaySoundW)(LPCWSTR, HMODULE, DWORD) = nullptr;
    BOOL(WINAPI* Beep)(DWORD, DWORD) = nullptr;

    // Binds every function from the system directory's DLLs.
    static WinmmApi bindSystem();
    bool hasRecording() const;
};

}  // namespace kaleidra::win32
