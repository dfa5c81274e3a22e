#pragma once

#include <cstdint>
#include <string>

namespace kaleidra::win32 {

// Authenticode check of a downloaded installer: WinVerifyTrust must accept its
// signature, and its signer must be the publisher of the running program (the
// signer certificate's subject names must match). Unsigned, untrusted or
// foreign-signed files are refused, and so is everything when the running program
// carries no signature of its own (no publisher to compare with).
class AuthenticodeVerifier {
public:
    enum class Status {
        Trusted,
        NotSigned,        // no signature, or a file WinVerifyTrust cannot judge
        Untrusted,        // a signature that does not check out
        OtherPublisher,   // valid, but signed by someone else
        OwnNotSigned,     // the running program has no valid signature to compare with
        Unavailable,      // the trust functions could not be bound
    };
    struct Signature {
        Status status = Status::NotSigned;
        std::uint32_t error = 0;  // WinVerifyTrust's result when it refused
        std::wstring publisher;   // the signer's subject, X.500 form; empty unless trusted
    };

    // The file at `path` against the publisher of `reference` (an executable).
    static Signature verifyFile(const std::wstring& path, const std::wstring& reference);
    // Only the file's own signature and signer.
    static Signature signatureOf(const std::wstring& path);
    // The running program's own executable.
    static std::wstring runningExecutable();
    // Both non-empty and equal.
    static bool samePublisher(const std::wstring& a, const std::wstring& b);
    static const char* describe(Status status);
};

}  // namespace kaleidra::win32
