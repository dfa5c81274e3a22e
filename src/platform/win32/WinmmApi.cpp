/*
 * Fills a WinmmApi table by looking up each function under its own name, in winmm.dll, except
 * Beep, which comes from kernel32.dll. A function that is not found leaves its slot null.
 * hasRecording reports whether the whole capture-and-playback set that the microphone test needs
 * is bound.
 */
#include "WinmmApi.h"

#include "DllFunction.h"

namespace kaleidra::win32 {

namespace {
template <typename Fn>
void bindTo(Fn*& slot, const wchar_t* dll, const char* name) {
    slot = bindSystemFunction<Fn>(dll, name);
}
}  // namespace

WinmmApi WinmmApi::bindSystem() {
    WinmmApi api;
    const wchar_t* mm = L"winmm.dll";
// The macro uses the member's name as the export name, so each slot must be spelled exactly like
// its exported function.
#define KALEIDRA_BIND(fn) bindTo(api.fn, mm, #fn)
    KALEIDRA_BIND(waveInGetNumDevs);
    KALEIDRA_BIND(waveInGetDevCapsW);
    KALEIDRA_BIND(waveOutGetNumDevs);
    KALEIDRA_BIND(waveOutGetDevCapsW);
    KALEIDRA_BIND(waveInOpen);
    KALEIDRA_BIND(waveInPrepareHeader);
    KALEIDRA_BIND(waveInAddBuffer);
    KALEIDRA_BIND(waveInStart);
    KALEIDRA_BIND(waveInStop);
    KALEIDRA_BIND(waveInReset);
    KALEIDRA_BIND(waveInUnprepareHeader);
    KALEIDRA_BIND(waveInClose);
    KALEIDRA_BIND(waveOutOpen);
    KALEIDRA_BIND(waveOutPrepareHeader);
    KALEIDRA_BIND(waveOutWrite);
    KALEIDRA_BIND(waveOutReset);
    KALEIDRA_BIND(waveOutUnprepareHeader);
    KALEIDRA_BIND(waveOutClose);
    KALEIDRA_BIND(PlaySoundW);
#undef KALEIDRA_BIND
    bindTo(api.Beep, L"kernel32.dll", "Beep");
    return api;
}

bool WinmmApi::hasRecording() const {
    // Neither the device-listing functions nor PlaySoundW or Beep are needed for this check.
    return waveInOpen && waveInPrepareHeader && waveInAddBuffer && waveInStart && waveInStop && waveInReset &&
           waveInUnprepareHeader && waveInClose && waveOutOpen && waveOutPrepareHeader && waveOutWrite &&
           waveOutReset && waveOutUnprepareHeader && waveOutClose;
}

}  // namespace kaleidra::win32
