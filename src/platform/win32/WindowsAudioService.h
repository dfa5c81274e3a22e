#pragma once

#include "WinmmApi.h"

#include <string>
#include <vector>

namespace kaleidra::win32 {

// The numbered WinMM view of the audio devices: names of at most 31 characters,
// in device-number order. A device whose capability query fails is left out, so a
// position equals the device number only while every query succeeds.
class WindowsAudioService {
public:
    explicit WindowsAudioService(const WinmmApi& api) : api_(api) {}

    std::vector<std::wstring> getInputDevices() const;
    std::vector<std::wstring> getOutputDevices() const;

    // The capability records' sizes and where the name sits in them.
    static constexpr unsigned kInputCapsSize = 80;
    static constexpr unsigned kOutputCapsSize = 84;
    static constexpr unsigned kNameOffset = 8;
    static constexpr unsigned kNameUnits = 32;

private:
    const WinmmApi& api_;
};

}  // namespace kaleidra::win32
