/*
 * Computes a sample block's peak level for the meter.
 */
#include "AudioLevel.h"

#include <algorithm>
#include <cstdint>

namespace kaleidra::audiolevel {

double blockLevel(const char* data, long long length) {
    if (!data || length < 2) return 0.0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int peak = 0;
    for (long long i = 0; i + 1 < length; i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        // -32768 becomes 32768 as an int, so negating it cannot overflow.
        peak = std::max(peak, sample < 0 ? -static_cast<int>(sample) : static_cast<int>(sample));
    }
    // Example: a peak sample of 16384 gives 16384 / 32767 x 2 ≈ 1.00003, clamped to 1.0.
    return std::clamp(peak / 32767.0 * 2.0, 0.0, 1.0);
}

}  // namespace kaleidra::audiolevel
