/*
 * Tests the Windows installer launch path: how InstallerProcess builds command lines, its fixed
 * switch list, detached starts and their failures, and how AuthenticodeVerifier judges signatures
 * and publishers before verifyAndStart starts anything. The program that actually gets started is
 * a copy of args_recorder.exe under an installer-like name, placed in a shared temporary folder.
 * Tests that start it point KALEIDRA_ARGS_OUT at args.txt in that folder and then read the file
 * back, one argument per line. Because the folder and args.txt are shared, each such test deletes
 * args.txt before it starts anything.
 */
#include "Check.h"

#include "AuthenticodeVerifier.h"
#include "InstallerProcess.h"

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using kaleidra::win32::AuthenticodeVerifier;
using kaleidra::win32::InstallerProcess;

namespace {

// Casts each wide character to char with no code-page conversion; used for file names and check
// messages.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// GetTempPathW's result ends in a backslash and n excludes the terminator, so appending gives a
// folder path; CreateDirectoryW failing on an existing folder is ignored, so every call returns
// the same folder.
std::wstring tempDir() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetTempPathW(MAX_PATH, buffer);
    std::wstring dir(buffer, n);
    dir += L"kaleidra-installer-test\\";
    ::CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// The recorder beside this test, copied under an installer-like name with spaces.
std::wstring stagedRecorder(const std::wstring& name) {
    std::wstring self = AuthenticodeVerifier::runningExecutable();
    // The + 1 keeps the trailing separator; with no separator, npos + 1 is 0 and only the file
    // name remains.
    const std::wstring recorder = self.substr(0, self.find_last_of(L"\\/") + 1) + L"args_recorder.exe";
    // The staged copy is overwritten on each call, because CopyFileW is told not to fail when the
    // target exists.
    const std::wstring staged = tempDir() + name;
    ::CopyFileW(recorder.c_str(), staged.c_str(), FALSE);
    return staged;
}

std::wstring argsFile() { return tempDir() + L"args.txt"; }

std::vector<std::string> readLines(const std::wstring& path) {
    std::ifstream in(narrow(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Returns true when the process cannot be opened, taking it as already exited; otherwise waits up
// to 30 seconds for it to end.
bool waitFor(std::uint32_t processId) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return true;  // already gone
    const DWORD r = ::WaitForSingleObject(process, 30000);
    ::CloseHandle(process);
    return r == WAIT_OBJECT_0;
}

}  // namespace

// Each row is a program path followed by its arguments. commandLine's result must split back
// through CommandLineToArgvW into exactly that row, including embedded quotes, trailing
// backslashes, a spaced path ending in a backslash, and an empty argument.
WINTEST(commandLinesSplitBackIntoTheSameArguments) {
    const std::vector<std::vector<std::wstring>> rows = {
        {L"C:\\Temp\\KaleidraSetup-0.3.1.exe", L"/VERYSILENT"},
        {L"C:\\Users\\Ana María\\AppData\\Local\\Temp\\Kaleidra Setup.exe", L"/NORESTART"},
        {L"C:\\t\\a.exe", L"with \"quotes\"", L"trailing\\", L"dir with space\\", L""},
    };
    for (const auto& row : rows) {
        const std::wstring line = InstallerProcess::commandLine(row[0], {row.begin() + 1, row.end()});
        int argc = 0;
        LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
        CHECK_MSG(argc == int(row.size()), narrow(line));
        // Bounding by both argc and the row size keeps the loop inside both arrays even after the
        // count check fails; a null argv skips the loop.
        for (int i = 0; argv && i < argc && i < int(row.size()); ++i) CHECK_MSG(row[size_t(i)] == argv[i], narrow(line));
        ::LocalFree(argv);
    }
}

WINTEST(theInstallerSwitchesInTheirOrder) {
    const std::vector<std::wstring> expected = {L"/VERYSILENT", L"/CLOSEAPPLICATIONS", L"/RESTARTAPPLICATIONS",
                                                L"/NORESTART"};
    CHECK(InstallerProcess::installerSwitches() == expected);
}

WINTEST(aDetachedStartGetsExactlyTheSwitches) {
    ::DeleteFileW(argsFile().c_str());
    ::SetEnvironmentVariableW(L"KALEIDRA_ARGS_OUT", argsFile().c_str());
    // The spaces in the staged name check that the program path itself is quoted on a detached
    // start.
    const std::wstring installer = stagedRecorder(L"Kaleidra Setup 0.3.1.exe");
    const auto started = InstallerProcess::startDetached(installer, InstallerProcess::installerSwitches());
    CHECK(started.ok);
    CHECK(started.processId != 0);
    // args.txt is read only after the recorder has exited, so its output is complete.
    CHECK(waitFor(started.processId));
    const std::vector<std::string> expected = {"/VERYSILENT", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS",
                                               "/NORESTART"};
    CHECK(readLines(argsFile()) == expected);
}

WINTEST(aMissingProgramIsAFailureNotAStart) {
    // The missing file must make startDetached report failure with the system error instead of
    // starting a process.
    const auto started = InstallerProcess::startDetached(tempDir() + L"missing.exe", {});
    CHECK(!started.ok);
    CHECK(started.error == ERROR_FILE_NOT_FOUND || started.error == ERROR_PATH_NOT_FOUND);
}

// Unsigned, non-executable and missing files: refused by WinVerifyTrust, never started.
WINTEST(unsignedFilesAreRefusedAndNeverStarted) {
    ::DeleteFileW(argsFile().c_str());
    ::SetEnvironmentVariableW(L"KALEIDRA_ARGS_OUT", argsFile().c_str());
    // Three cases: an unsigned copy of the recorder, a text file that starts like an executable,
    // and a path that does not exist.
    const std::wstring unsignedInstaller = stagedRecorder(L"KaleidraSetup-unsigned.exe");
    const std::wstring text = tempDir() + L"KaleidraSetup-text.exe";
    {
        std::ofstream out(narrow(text), std::ios::binary);
        out << "MZ this is not an installer";
    }
    const std::wstring self = AuthenticodeVerifier::runningExecutable();
    for (const std::wstring& path : {unsignedInstaller, text, tempDir() + L"missing.exe"}) {
        const auto signature = AuthenticodeVerifier::signatureOf(path);
        CHECK_MSG(signature.status != AuthenticodeVerifier::Status::Trusted, narrow(path));
        CHECK_MSG(signature.publisher.empty(), narrow(path));
        // verifyAndStart gets the running test executable as its second argument; for each of the
        // three paths it must refuse and report no process id.
        const auto result = InstallerProcess::verifyAndStart(path, self);
        CHECK_MSG(result.outcome == InstallerProcess::Outcome::Refused, narrow(path));
        CHECK_MSG(result.processId == 0, narrow(path));
    }
    CHECK(AuthenticodeVerifier::signatureOf(unsignedInstaller).error == std::uint32_t(TRUST_E_NOSIGNATURE));
    CHECK(AuthenticodeVerifier::signatureOf(unsignedInstaller).status == AuthenticodeVerifier::Status::NotSigned);
    // args.txt was deleted at the start, so its absence shows the recorder never ran for any of
    // the paths.
    CHECK(::GetFileAttributesW(argsFile().c_str()) == INVALID_FILE_ATTRIBUTES);
}

// Equal non-empty names match; a difference in any field, two empty names, or one empty name do
// not.
WINTEST(publishersMatchOnlyWhenBothAreKnownAndEqual) {
    CHECK(AuthenticodeVerifier::samePublisher(L"CN=Kaleidra, O=Kaleidra, C=ES", L"CN=Kaleidra, O=Kaleidra, C=ES"));
    CHECK(!AuthenticodeVerifier::samePublisher(L"CN=Kaleidra, O=Kaleidra, C=ES", L"CN=Kaleidra, O=Other, C=ES"));
    CHECK(!AuthenticodeVerifier::samePublisher(L"", L""));
    CHECK(!AuthenticodeVerifier::samePublisher(L"CN=Kaleidra", L""));
}

int main() { return kaleidra::wintest::runAll(); }
