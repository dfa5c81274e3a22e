// libFuzzer target: importing a theme from JSON text.
#include "FuzzSupport.h"
#include "core/theme/AppTheme.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only whether a theme came back is counted; the rest of the result goes unread.
    const auto result = AppTheme::fromJsonText(fuzz::text(data, size));
    fuzz::sink += result.theme.has_value();
    return 0;
}
