// libFuzzer target: stored hotkey records and the "custom_keybinds" value.
#include "FuzzSupport.h"
#include "core/common/JsonRead.h"
#include "core/settings/HotkeyRecord.h"
#include "core/settings/KeybindMap.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    return 0;
}

// The same text reaches two readers: KeybindMap reads it as the custom_keybinds value, and
// HotkeyRecord reads it after JSON parsing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::text(data, size);
    QString error;
    // Any map that is accepted is written back out, so toJsonText runs on everything fromJsonText
    // lets through.
    if (auto map = KeybindMap::fromJsonText(text, &error)) fuzz::sink += map->toJsonText().size();
    fuzz::sink += static_cast<std::size_t>(error.size());
    const auto value = json::parse(text);
    if (value) fuzz::sink += HotkeyRecord::fromJson(*value).record.has_value();
    return 0;
}
