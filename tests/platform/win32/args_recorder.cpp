// Stand-in installer for the tests: writes its arguments, one a line (UTF-8), to
// the file named by KALEIDRA_ARGS_OUT, then ends.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t out[MAX_PATH];
    if (!::GetEnvironmentVariableW(L"KALEIDRA_ARGS_OUT", out, MAX_PATH)) return 2;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg(argv[i]);
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, arg.c_str(), int(arg.size()), nullptr, 0, nullptr, nullptr);
        std::string utf8(size_t(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, arg.c_str(), int(arg.size()), utf8.data(), n, nullptr, nullptr);
        text += utf8 + "\n";
    }
    HANDLE file = ::CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    ::WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
}
