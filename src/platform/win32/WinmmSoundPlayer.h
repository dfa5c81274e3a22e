#pragma once

#include "WinmmApi.h"

#include <cstdint>
#include <string>

namespace kaleidra::win32 {

// Notification sounds on the default output: WAV files through PlaySoundW
// (asynchronous; a new sound cuts the one playing) and the join beep through Beep.
// Beep blocks its thread for the whole tone, so it runs on a short-lived thread of
// its own and the caller returns at once.
class WinmmSoundPlayer {
public:
    static constexpr DWORD kPlayFlags = 0x20001;  // SND_FILENAME | SND_ASYNC

    explicit WinmmSoundPlayer(WinmmApi& api) : api_(api) {}

    // Binds Beep and PlaySoundW; false when either is missing (the play calls try again).
    bool bind();
    // An empty text on success, else what failed.
    std::string playFile(const std::wstring& path);
    std::string beep(std::uint32_t frequencyHz, std::uint32_t durationMs);

private:
    WinmmApi& api_;
};

}  // namespace kaleidra::win32
