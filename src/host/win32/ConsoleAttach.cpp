#include "ConsoleAttach.h"

#include "HostEngine.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace kaleidra::host {

namespace {

// Leaves a stream alone that already goes somewhere (the parent redirected it).
void reopenOnConsole(FILE* stream, int descriptor) {
    const int current = ::_fileno(stream);
    if (current >= 0 && ::_get_osfhandle(current) >= 0) return;
    FILE* reopened = nullptr;
    if (::_wfreopen_s(&reopened, L"CONOUT$", L"w", stream) != 0 || !reopened) {
        ::_dup2(::_fileno(stdout), descriptor);
    }
}

}  // namespace

ConsoleCalls systemConsoleCalls() {
    return ConsoleCalls{
        [] { return ::AttachConsole(ATTACH_PARENT_PROCESS) != FALSE; },
        [] { return ::IsDebuggerPresent() != FALSE; },
        [] { return ::AllocConsole() != FALSE; },
        [] {
            reopenOnConsole(stdout, 1);
            reopenOnConsole(stderr, 2);
            std::ios::sync_with_stdio();
        },
    };
}

bool attachConsole(const ConsoleCalls& calls, HostEngine& engine) {
    // A GUI program's standard streams lead nowhere even once attached to its parent's
    // console: point them at it as well, or a prompt would never see the log.
    if (!calls.attachToParent()) {
        if (!calls.debuggerPresent()) return false;
        if (!calls.allocate()) return false;
    }
    calls.redirectStandardStreams();
    engine.resyncOutputStreams();
    return true;
}

}  // namespace kaleidra::host
