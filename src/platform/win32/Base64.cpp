/*
 * Converts bytes to and from standard padded Base64 text. A 256-entry reverse table is built at
 * compile time from the same alphabet the encoder indexes, so decode maps each character back to
 * its 6-bit value and both directions stay in step with one alphabet.
 */
#include "Base64.h"

#include <array>
#include <cstdint>

namespace kaleidra::win32 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, which decode treats as an invalid character; '=' is
// among them and is handled before any lookup.
constexpr std::array<std::int8_t, 256> decodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = decodeTable();

}  // namespace

std::string Base64::encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // Zero, one or two bytes are left over, for example "Ma" (two bytes) gives "TWE=" and "M" (one
    // byte) gives "TQ==".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64::decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding only at the very end, and only in the last two places.
                if (!last || j < 2) return std::nullopt;
                ++pad;
                // A padding place still shifts in six zero bits, so the group's 24-bit value lines
                // up the same way as a full group.
                n <<= 6;
                continue;
            }
            if (pad > 0) return std::nullopt;
            const std::int8_t v = kDecode[static_cast<unsigned char>(c)];
            if (v < 0) return std::nullopt;
            n = (n << 6) | std::uint32_t(v);
        }
        // Each pad character drops one output byte: "TQ==" yields one byte and "TWE=" yields two.
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace kaleidra::win32
