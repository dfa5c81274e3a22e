// libFuzzer target: the devserver's incremental HTTP request parser. The input
// arrives in pieces (sizes taken from its first bytes); small limits make the
// limit paths reachable.
#include "FuzzSupport.h"
#include "HttpRequestParser.h"

using namespace kaleidra;
using devserver::HttpRequest;
using devserver::HttpRequestParser;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    HttpRequestParser parser({512, 1024});
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    for (qsizetype at = 0; at < input.size(); at += static_cast<qsizetype>(piece)) {
        parser.feed(input.mid(at, static_cast<qsizetype>(piece)));
        for (;;) {
            HttpRequest request;
            const auto status = parser.next(request);
            if (status == HttpRequestParser::Status::Failed) return 0;
            if (status == HttpRequestParser::Status::NeedMore) break;
            fuzz::sink += static_cast<std::size_t>(request.body.size() + request.path.size());
            fuzz::sink += static_cast<std::size_t>(request.bearerToken().size());
        }
    }
    return 0;
}
