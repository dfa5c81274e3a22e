/*
 * Converts a Windows command line into UTF-8 arguments: CommandLineToArgvW splits it by the
 * shell's quoting rules, and each piece goes through a two-pass WideCharToMultiByte conversion.
 */
#include "CommandLine.h"

#include <windows.h>
#include <shellapi.h>

namespace kaleidra::host {

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    // The first pass only measures. With WC_ERR_INVALID_CHARS it returns 0 on a lone surrogate,
    // which becomes an empty string.
    if (bytes <= 0) return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), bytes, nullptr, nullptr) !=
        bytes) {
        return {};
    }
    return utf8;
}

std::vector<std::string> argumentsFromCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(commandLine, &count);
    if (!argv) return arguments;
    // Index 0 is the program path and is dropped; the array is one block, freed once after
    // copying.
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

}  // namespace kaleidra::host
