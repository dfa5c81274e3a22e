#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::win32 {

// Starting the downloaded installer: only after its Authenticode check passed,
// detached from this process, with Inno Setup's switches for an unattended
// install that closes and restarts the running program.
class InstallerProcess {
public:
    struct Started {
        bool ok = false;
        std::uint32_t error = 0;      // GetLastError() when it failed
        std::uint32_t processId = 0;
    };

    // "/VERYSILENT", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS", "/NORESTART", in that order.
    static const std::vector<std::wstring>& installerSwitches();
    // A command line that CommandLineToArgvW splits back into exactly these arguments.
    static std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);
    static Started startDetached(const std::wstring& program, const std::vector<std::wstring>& arguments);

    enum class Outcome { Started, Refused, StartFailed };
    struct Result {
        Outcome outcome = Outcome::Refused;
        std::uint32_t error = 0;
        std::uint32_t processId = 0;
        const char* reason = "";
    };
    // Checks `path` against the publisher of `reference`; starts it only when trusted.
    static Result verifyAndStart(const std::wstring& path, const std::wstring& reference);

    // Ends the program with `code` (after the installer was started).
    [[noreturn]] static void exitProcess(unsigned code);
};

}  // namespace kaleidra::win32
