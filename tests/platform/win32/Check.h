/*
 * Tests register themselves. WINTEST declares a function, defines a static Register whose
 * constructor appends it to cases(), then opens the function's body, so registration runs during
 * static initialization, before main. runAll then runs the cases in registration order, which
 * within one file is declaration order. The failure count and the case list live in function-local
 * statics, built on first use, so they exist whichever translation unit registers first.
 */
#pragma once

// A minimal check harness for the Win32 layer's tests (no Qt, no test framework
// in the MinGW build): each failed CHECK prints where and why, and main() returns
// non-zero when any failed.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kaleidra::wintest {

inline int& failures() {
    static int count = 0;
    return count;
}

struct Case {
    const char* name;
    std::function<void()> run;
};

inline std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

struct Register {
    Register(const char* name, std::function<void()> run) { cases().push_back({name, std::move(run)}); }
};

inline int runAll() {
    for (const Case& c : cases()) {
        // A case fails when its own CHECKs raised the shared count. A failed CHECK never stops the
        // case.
        const int before = failures();
        c.run();
        std::printf("%s %s\n", failures() == before ? "PASS" : "FAIL", c.name);
    }
    std::printf("%d failure(s)\n", failures());
    return failures() == 0 ? 0 : 1;
}

}  // namespace kaleidra::wintest

#define WINTEST(name)                                                               \
    static void name();                                                             \
    static ::kaleidra::wintest::Register name##_registered(#name, &name);           \
    static void name()

// The do/while(0) makes the macro a single statement, safe after an unbraced if.
#define CHECK(cond)                                                                 \
    do {                                                                            \
        if (!(cond)) {                                                              \
            ++::kaleidra::wintest::failures();                                      \
            std::printf("  %s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond);  \
        }                                                                           \
    } while (0)

// what goes through std::string, so either a C string or a std::string can label the failure.
#define CHECK_MSG(cond, what)                                                       \
    do {                                                                            \
        if (!(cond)) {                                                              \
            ++::kaleidra::wintest::failures();                                      \
            std::printf("  %s:%d: CHECK(%s) failed for %s\n", __FILE__, __LINE__, #cond, std::string(what).c_str()); \
        }                                                                           \
    } while (0)
