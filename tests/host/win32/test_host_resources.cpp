/*
 * Checks the resources linked into this test executable: its version block, the icon id named by
 * Win32Window, and the embedded manifest. Version data is read from the module's own path with
 * GetFileVersionInfoW. String fields are looked up under the first language and code-page pair in
 * its Translation table.
 */
#include "Check.h"

#include "Win32Window.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring ownPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::vector<char> versionInfo() {
    const std::wstring path = ownPath();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> data(size);
    // A zero size or a failed read yields an empty vector, which the test treats as no version
    // resource.
    if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) data.clear();
    return data;
}

// Builds "\StringFileInfo\<language><codepage>\<name>" from the first Translation entry, each as
// four lowercase hex digits. The markers "<no translation>" and "<missing>" make a failed lookup
// readable in the check message.
std::wstring stringValue(std::vector<char>& info, const std::wstring& name) {
    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        return L"<no translation>";
    }
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language, translations->codePage);
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(info.data(), (std::wstring(block) + name).c_str(), reinterpret_cast<void**>(&value), &length)) {
        return L"<missing>";
    }
    return std::wstring(value);
}

// Copies each wchar_t into a char, so only ASCII text keeps its meaning.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

WINTEST(versionResourceReadsBack) {
    auto info = versionInfo();
    CHECK(!info.empty());
    if (info.empty()) return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    CHECK(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    if (fixed) {
        CHECK(fixed->dwFileVersionMS == MAKELONG(3, 0) && fixed->dwFileVersionLS == MAKELONG(30, 0));
        CHECK(fixed->dwProductVersionMS == MAKELONG(3, 0) && fixed->dwProductVersionLS == MAKELONG(30, 0));
    }

    const std::vector<std::pair<std::wstring, std::wstring>> strings = {
        {L"FileVersion", L"0.3.0+30"}, {L"ProductVersion", L"0.3.0+30"}, {L"FileDescription", L"overlay"},
        {L"InternalName", L"overlay"}, {L"ProductName", L"overlay"},     {L"OriginalFilename", L"overlay.exe"},
    };
    for (const auto& [name, expected] : strings) {
        const std::wstring value = stringValue(info, name);
        CHECK_MSG(value == expected, narrow(name) + " = " + narrow(value));
    }
}

WINTEST(iconAndManifestAreThere) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    CHECK(::LoadIconW(self, MAKEINTRESOURCEW(kaleidra::host::Win32Window::kIconResource)) != nullptr);

    const HRSRC manifest = ::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    CHECK(manifest != nullptr);
    if (!manifest) return;
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(self, manifest)));
    const std::string text(bytes, ::SizeofResource(self, manifest));
    // Matched as substrings in the raw manifest text; nothing is parsed.
    for (const char* part : {"PerMonitorV2", "level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        CHECK_MSG(text.find(part) != std::string::npos, part);
    }
}

// Runs every WINTEST registered in this executable.
int main() { return kaleidra::wintest::runAll(); }
