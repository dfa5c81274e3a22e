#pragma once

#include "ConsoleAttach.h"
#include "HostEngine.h"

namespace kaleidra::host {

// The entry point's work: console, COM, the engine project from "data", the
// arguments, the host window ("tessarine", 1280 x 720 at 10, 10) and the message
// loop. 0 after a normal loop, 1 when the window cannot be created.
int runHost(HostEngine& engine, const wchar_t* commandLine, const ConsoleCalls& console);

}  // namespace kaleidra::host
