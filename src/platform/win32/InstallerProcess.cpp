/*
 * Starts a downloaded installer only after AuthenticodeVerifier accepts it. verifyAndStart checks
 * the signature, then builds a command line from the fixed switches with Windows argument quoting
 * and launches the file detached. Refusals and launch failures come back as a Result carrying an
 * outcome, an error code and a reason text.
 */
#include "InstallerProcess.h"

#include "AuthenticodeVerifier.h"

#include <windows.h>

namespace kaleidra::win32 {

const std::vector<std::wstring>& InstallerProcess::installerSwitches() {
    static const std::vector<std::wstring> switches = {L"/VERYSILENT", L"/CLOSEAPPLICATIONS",
                                                       L"/RESTARTAPPLICATIONS", L"/NORESTART"};
    return switches;
}

// Quoting after the rules CommandLineToArgvW and the C runtime read arguments by.
static void appendQuoted(std::wstring& line, const std::wstring& argument) {
    // Arguments with no blank, tab, newline, vertical tab or quote go in as they are; an empty one
    // still gets quotes so it is not lost.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Before a quote the backslashes are doubled, and one more escapes the quote: say "hi"
            // becomes "say \"hi\"".
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

std::wstring InstallerProcess::commandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line;
    appendQuoted(line, program);
    for (const std::wstring& argument : arguments) {
        line += L' ';
        appendQuoted(line, argument);
    }
    return line;
}

InstallerProcess::Started InstallerProcess::startDetached(const std::wstring& program,
                                                          const std::vector<std::wstring>& arguments) {
    // Kept in a mutable string because CreateProcessW may write into its command-line buffer.
    std::wstring line = commandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program is named in full, so no search path is consulted.
    const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                     DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                                     nullptr, nullptr, &startup, &process);
    Started out;
    if (!ok) {
        out.error = ::GetLastError();
        return out;
    }
    out.ok = true;
    // Both handles are closed at once; the installer keeps running, and only its process id is
    // kept.
    out.processId = process.dwProcessId;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return out;
}

InstallerProcess::Result InstallerProcess::verifyAndStart(const std::wstring& path, const std::wstring& reference) {
    Result result;
    const AuthenticodeVerifier::Signature signature = AuthenticodeVerifier::verifyFile(path, reference);
    if (signature.status != AuthenticodeVerifier::Status::Trusted) {
        result.outcome = Outcome::Refused;
        result.error = signature.error;
        // The verifier's error and the text describe gives for its status are passed on.
        result.reason = AuthenticodeVerifier::describe(signature.status);
        return result;
    }
    const Started started = startDetached(path, installerSwitches());
    result.outcome = started.ok ? Outcome::Started : Outcome::StartFailed;
    result.error = started.error;
    result.processId = started.processId;
    result.reason = started.ok ? "started" : "could not start the installer";
    return result;
}

void InstallerProcess::exitProcess(unsigned code) { ::ExitProcess(code); }

}  // namespace kaleidra::win32
