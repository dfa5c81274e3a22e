#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kaleidra::win32 {

// Windows data protection (DPAPI) for the current user: what one user protects,
// only that user on that machine can unprotect. The stored form is the Base64
// text of the protected bytes.
class DpapiProtector {
public:
    enum class Status {
        Ok,
        NotProtected,  // not Base64, or not bytes this user protected
        Unavailable,   // the data-protection functions could not be bound
    };
    struct Result {
        Status status = Status::NotProtected;
        std::string data;          // protect: the Base64 text; unprotect: the secret
        std::uint32_t error = 0;  // the system error code when a call failed
    };

    static Result protect(std::string_view plain);
    static Result unprotect(std::string_view base64);
};

}  // namespace kaleidra::win32
