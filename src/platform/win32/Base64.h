#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaleidra::win32 {

// Standard Base64 (RFC 4648, with padding).
class Base64 {
public:
    static std::string encode(std::string_view bytes);
    // Strict: nullopt for any character outside the alphabet, wrong padding or length.
    static std::optional<std::string> decode(std::string_view text);
};

}  // namespace kaleidra::win32
