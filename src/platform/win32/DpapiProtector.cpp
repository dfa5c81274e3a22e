/*
 * Wraps the current user's CryptProtectData and CryptUnprotectData, bound at run time from the
 * system directory, and stores protected bytes as Base64 text. protect encodes the system's
 * output, and unprotect decodes its input before calling. Both free the system-allocated output
 * through LocalFree, wiping it first when it holds the secret.
 */
#include "DpapiProtector.h"

#include "Base64.h"
#include "DllFunction.h"

#include <windows.h>
#include <dpapi.h>

namespace kaleidra::win32 {

namespace {

using ProtectFn = BOOL WINAPI(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
using UnprotectFn = BOOL WINAPI(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
using LocalFreeFn = HLOCAL WINAPI(HLOCAL);

struct Api {
    ProtectFn* protect = nullptr;
    UnprotectFn* unprotect = nullptr;
    LocalFreeFn* localFree = nullptr;
    bool ok() const { return protect && unprotect && localFree; }
};

// Bound once on first use, since a function-local static is initialized only once even with
// concurrent callers. A missing function stays null, so ok() reports Unavailable on every later
// call.
const Api& api() {
    static const Api bound = [] {
        Api a;
        a.protect = bindSystemFunction<ProtectFn>(L"crypt32.dll", "CryptProtectData");
        a.unprotect = bindSystemFunction<UnprotectFn>(L"crypt32.dll", "CryptUnprotectData");
        a.localFree = bindSystemFunction<LocalFreeFn>(L"kernel32.dll", "LocalFree");
        return a;
    }();
    return bound;
}

DATA_BLOB blobOf(std::string_view bytes) {
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    // DATA_BLOB holds a non-const pointer, so the view's constness is cast away; the blob is only
    // passed as input.
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

// The system allocated `blob` with LocalAlloc; it is wiped when it held a secret and freed here.
void release(DATA_BLOB& blob, bool secret) {
    if (!blob.pbData) return;
    if (secret) ::SecureZeroMemory(blob.pbData, blob.cbData);
    api().localFree(blob.pbData);
    blob = DATA_BLOB{};
}

}  // namespace

DpapiProtector::Result DpapiProtector::protect(std::string_view plain) {
    Result result;
    if (!api().ok()) {
        result.status = Status::Unavailable;
        return result;
    }
    // An empty secret still gets a protected form: give the call a valid pointer.
    static const char kNothing = 0;
    DATA_BLOB in = plain.empty() ? DATA_BLOB{0, reinterpret_cast<BYTE*>(const_cast<char*>(&kNothing))} : blobOf(plain);
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN keeps the call from showing any prompt; no description, entropy or
    // prompt struct is passed.
    if (!api().protect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        result.status = Status::Unavailable;
        result.error = ::GetLastError();
        return result;
    }
    result.data = Base64::encode(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
    result.status = Status::Ok;
    // The protected bytes are not secret, so they are freed without wiping.
    release(out, false);
    return result;
}

DpapiProtector::Result DpapiProtector::unprotect(std::string_view base64) {
    Result result;
    if (!api().ok()) {
        result.status = Status::Unavailable;
        return result;
    }
    const auto bytes = Base64::decode(base64);
    // Bad Base64 and an empty decode both return the default NotProtected without calling the
    // system.
    if (!bytes || bytes->empty()) return result;
    DATA_BLOB in = blobOf(*bytes);
    DATA_BLOB out{};
    if (!api().unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        result.error = ::GetLastError();
        return result;
    }
    result.data.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    result.status = Status::Ok;
    release(out, true);
    return result;
}

}  // namespace kaleidra::win32
