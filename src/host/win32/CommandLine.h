#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kaleidra::host {

// UTF-8 text of a UTF-16 string; empty when it is not valid UTF-16 (a lone surrogate).
std::string toUtf8(std::wstring_view text);

// The program's arguments from a full Windows command line, without the program
// path, each as UTF-8 (an argument that does not convert becomes "").
std::vector<std::string> argumentsFromCommandLine(const wchar_t* commandLine);

}  // namespace kaleidra::host
