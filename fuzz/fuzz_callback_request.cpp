// libFuzzer target: the sign-in callback server's reading of a request head, fed
// the way bytes arrive on its socket (the first byte picks a split point).
#include "FuzzSupport.h"
#include "core/account/CallbackRequest.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray buffer = fuzz::bytes(data, size);
    const qsizetype split = size ? data[0] % (size + 1) : 0;
    fuzz::sink += CallbackRequest::canBeRequest(buffer.left(split));
    const qsizetype end = CallbackRequest::headEnd(buffer);
    if (end < 0) return 0;
    if (auto request = CallbackRequest::parse(buffer.left(end))) {
        fuzz::sink += static_cast<std::size_t>(request->path.size() + request->method.size());
        fuzz::sink += static_cast<std::size_t>(request->queryValue(QStringLiteral("token")).size());
    }
    return 0;
}
