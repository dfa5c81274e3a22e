#pragma once

namespace kaleidra::host {

class HostEngine;

// The system calls the console set-up makes, replaceable in tests.
struct ConsoleCalls {
    bool (*attachToParent)();
    bool (*debuggerPresent)();
    bool (*allocate)();
    // Points standard output and error at the console, unless they lead elsewhere.
    void (*redirectStandardStreams)();
};
ConsoleCalls systemConsoleCalls();

// Started from a console, the program writes to it. Started otherwise, it opens a
// console of its own only when a debugger watches. True when output now goes to a
// console.
bool attachConsole(const ConsoleCalls& calls, HostEngine& engine);

}  // namespace kaleidra::host
