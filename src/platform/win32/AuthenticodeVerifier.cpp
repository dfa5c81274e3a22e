/*
 * Binds the WinTrust and Crypt32 functions at run time and uses them to read Authenticode
 * signatures. signatureOf runs WinVerifyTrust on one file and takes the subject name of the first
 * signer's certificate as the publisher. verifyFile accepts a file only when both it and the
 * running executable are trusted and name the same publisher. describe turns each status into
 * short text for messages.
 */
#include "AuthenticodeVerifier.h"

#include "DllFunction.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

namespace kaleidra::win32 {

namespace {

using VerifyTrustFn = LONG WINAPI(HWND, GUID*, LPVOID);
using ProvDataFn = CRYPT_PROVIDER_DATA* WINAPI(HANDLE);
using ProvSignerFn = CRYPT_PROVIDER_SGNR* WINAPI(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
using ProvCertFn = CRYPT_PROVIDER_CERT* WINAPI(CRYPT_PROVIDER_SGNR*, DWORD);
using NameStringFn = DWORD WINAPI(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);

struct Api {
    VerifyTrustFn* verifyTrust = nullptr;
    ProvDataFn* provData = nullptr;
    ProvSignerFn* provSigner = nullptr;
    ProvCertFn* provCert = nullptr;
    NameStringFn* nameString = nullptr;
    // All five functions must resolve; one missing makes every check Unavailable.
    bool ok() const { return verifyTrust && provData && provSigner && provCert && nameString; }
};

const Api& api() {
    // A function-local static binds once per process, and C++ makes that first initialisation
    // thread-safe.
    static const Api bound = [] {
        Api a;
        a.verifyTrust = bindSystemFunction<VerifyTrustFn>(L"wintrust.dll", "WinVerifyTrust");
        a.provData = bindSystemFunction<ProvDataFn>(L"wintrust.dll", "WTHelperProvDataFromStateData");
        a.provSigner = bindSystemFunction<ProvSignerFn>(L"wintrust.dll", "WTHelperGetProvSignerFromChain");
        a.provCert = bindSystemFunction<ProvCertFn>(L"wintrust.dll", "WTHelperGetProvCertFromChain");
        a.nameString = bindSystemFunction<NameStringFn>(L"crypt32.dll", "CertGetNameStringW");
        return a;
    }();
    return bound;
}

std::wstring subjectOf(const Api& a, PCCERT_CONTEXT cert) {
    DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    // With a null buffer the call returns the needed length including the terminator, so 1 means
    // an empty name.
    const DWORD size = a.nameString(cert, CERT_NAME_RDN_TYPE, 0, &type, nullptr, 0);
    if (size <= 1) return {};
    std::vector<wchar_t> buffer(size);
    a.nameString(cert, CERT_NAME_RDN_TYPE, 0, &type, buffer.data(), size);
    return std::wstring(buffer.data());
}

// These codes mean the file carries no signature or has a form no provider handles, so they become
// NotSigned; any other failure becomes Untrusted.
bool isMissingSignature(LONG result) {
    return result == LONG(TRUST_E_NOSIGNATURE) || result == LONG(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
           result == LONG(TRUST_E_PROVIDER_UNKNOWN);
}

}  // namespace

AuthenticodeVerifier::Signature AuthenticodeVerifier::signatureOf(const std::wstring& path) {
    const Api& a = api();
    Signature out;
    if (!a.ok()) {
        out.status = Status::Unavailable;
        return out;
    }
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // The verify action keeps state data so the signer can be read afterwards, and that state must
    // be closed below whatever the result.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = a.verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (result == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* provider = a.provData(data.hWVTStateData);
        // Signer index 0 and certificate index 0 are the primary signer and its own signing
        // certificate, not a countersigner.
        CRYPT_PROVIDER_SGNR* signer = provider ? a.provSigner(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* cert = signer ? a.provCert(signer, 0) : nullptr;
        out.publisher = cert && cert->pCert ? subjectOf(a, cert->pCert) : std::wstring();
        // Even when verification succeeds, a certificate without a readable subject counts as
        // Untrusted.
        out.status = out.publisher.empty() ? Status::Untrusted : Status::Trusted;
    } else {
        out.error = static_cast<std::uint32_t>(result);
        out.status = isMissingSignature(result) ? Status::NotSigned : Status::Untrusted;
    }
    // The state is closed on failure too, because the verify call may have allocated it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    a.verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return out;
}

AuthenticodeVerifier::Signature AuthenticodeVerifier::verifyFile(const std::wstring& path,
                                                                 const std::wstring& reference) {
    Signature candidate = signatureOf(path);
    // The running program is checked only when the candidate already passed, which saves a second
    // WinVerifyTrust call.
    if (candidate.status != Status::Trusted) return candidate;
    const Signature own = signatureOf(reference);
    if (own.status != Status::Trusted) {
        // When the running program is NotSigned or Untrusted, the result is OwnNotSigned, and the
        // program's error code replaces the candidate's.
        candidate.status = own.status == Status::Unavailable ? Status::Unavailable : Status::OwnNotSigned;
        candidate.error = own.error;
        return candidate;
    }
    if (!samePublisher(candidate.publisher, own.publisher)) candidate.status = Status::OtherPublisher;
    return candidate;
}

std::wstring AuthenticodeVerifier::runningExecutable() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // n equal to the buffer size means the path was cut off, so the buffer doubles: 260, 520
        // and so on up to 33280, where the loop gives up.
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool AuthenticodeVerifier::samePublisher(const std::wstring& a, const std::wstring& b) {
    // Empty names never match, so two certificates without subjects are not one publisher.
    return !a.empty() && a == b;
}

const char* AuthenticodeVerifier::describe(Status status) {
    switch (status) {
    case Status::Trusted: return "trusted";
    case Status::NotSigned: return "not signed";
    case Status::Untrusted: return "signature not valid";
    case Status::OtherPublisher: return "signed by another publisher";
    case Status::OwnNotSigned: return "the running program is not signed";
    case Status::Unavailable: return "trust functions unavailable";
    }
    // This covers values outside the enumerators.
    return "unknown";
}

}  // namespace kaleidra::win32
