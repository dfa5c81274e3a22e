#pragma once

#include <windows.h>

namespace kaleidra::host {

// The effective DPI of a monitor (96 is 100 %): GetDpiForMonitor where Windows has
// it (8.1 and later), else the desktop's logical DPI.
UINT systemMonitorDpi(HMONITOR monitor);

}  // namespace kaleidra::host
