/*
 * Lists WinMM input and output device names. It reads each device number's capability record into
 * a zeroed heap block and copies the fixed-width name out of it. The static_asserts tie the
 * header's size and offset constants to the real WINAPI structs, so reading by raw bytes stays in
 * step with those structs.
 */
#include "WindowsAudioService.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kaleidra::win32 {

static_assert(sizeof(WAVEINCAPSW) == WindowsAudioService::kInputCapsSize);
static_assert(sizeof(WAVEOUTCAPSW) == WindowsAudioService::kOutputCapsSize);
static_assert(offsetof(WAVEINCAPSW, szPname) == WindowsAudioService::kNameOffset);
static_assert(offsetof(WAVEOUTCAPSW, szPname) == WindowsAudioService::kNameOffset);

namespace {

std::wstring nameAt(const unsigned char* record) {
    // 32 UTF-16 units are copied into a zeroed array of 33 units, so a name that fills all 32
    // still ends in a terminator.
    wchar_t name[WindowsAudioService::kNameUnits + 1] = {};
    std::memcpy(name, record + WindowsAudioService::kNameOffset, WindowsAudioService::kNameUnits * sizeof(wchar_t));
    return std::wstring(name);  // stops at the terminating zero (or after 32 units)
}

template <typename Query>
std::vector<std::wstring> enumerate(UINT count, unsigned recordSize, Query query) {
    std::vector<std::wstring> names;
    for (UINT number = 0; number < count; ++number) {
        auto* record = static_cast<unsigned char*>(std::calloc(1, recordSize));
        // A failed allocation or a failed query skips that device number, and each later name
        // moves up one position.
        if (!record) continue;
        if (query(number, record, recordSize) == MMSYSERR_NOERROR) names.push_back(nameAt(record));
        std::free(record);
    }
    return names;
}

}  // namespace

std::vector<std::wstring> WindowsAudioService::getInputDevices() const {
    // If either function is unbound, the result is an empty list rather than an error.
    if (!api_.waveInGetNumDevs || !api_.waveInGetDevCapsW) return {};
    return enumerate(api_.waveInGetNumDevs(), kInputCapsSize, [this](UINT n, unsigned char* r, unsigned size) {
        return api_.waveInGetDevCapsW(n, reinterpret_cast<LPWAVEINCAPSW>(r), size);
    });
}

std::vector<std::wstring> WindowsAudioService::getOutputDevices() const {
    if (!api_.waveOutGetNumDevs || !api_.waveOutGetDevCapsW) return {};
    return enumerate(api_.waveOutGetNumDevs(), kOutputCapsSize, [this](UINT n, unsigned char* r, unsigned size) {
        return api_.waveOutGetDevCapsW(n, reinterpret_cast<LPWAVEOUTCAPSW>(r), size);
    });
}

}  // namespace kaleidra::win32
