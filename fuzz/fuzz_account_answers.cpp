// libFuzzer target: the backend's session and server-list answers as the login
// flow reads them.
#include "FuzzSupport.h"
#include "core/account/Server.h"
#include "core/account/SessionUser.h"
#include "core/common/JsonRead.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Sets up the Qt application and a silenced log before the first input arrives.
    fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Input that is not JSON ends the run here.
    if (!value) return 0;
    // Every fromJson call below shares this, and its final length is counted once at the end.
    QString why;
    if (const auto* user = json::member(*value, {"user"})) {
        if (auto parsed = SessionUser::fromJson(*user, &why)) fuzz::sink += parsed->name.size();
    }
    // "servers" is read only when it is an array; each element is read on its own, so one bad
    // entry does not stop the rest.
    if (const auto* servers = json::member(*value, {"servers"}); servers && servers->is_array()) {
        for (const auto& element : *servers) {
            if (auto server = Server::fromJson(element, &why)) fuzz::sink += server->name.size();
        }
    }
    fuzz::sink += static_cast<std::size_t>(why.size());
    return 0;
}
