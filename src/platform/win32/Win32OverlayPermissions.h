#pragma once

#include "platform/overlay/OverlayWindow.h"

namespace kaleidra::win32 {

// Probes that DWM is there and that a layered window can be created and given an
// alpha value. Win32 failures come back as the warning text, never thrown.
class Win32OverlayPermissions final : public OverlayPermissions {
public:
    static constexpr const wchar_t* kProbeClass = L"VORNOVERLAY_TMP_CLASS";

    std::optional<std::string> checkSupport() override;
};

}  // namespace kaleidra::win32
