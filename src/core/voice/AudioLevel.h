#pragma once

namespace kaleidra::audiolevel {

// Peak level of a block of signed 16-bit little-endian samples: the largest
// absolute sample / 32767 x 2, clamped to [0, 1] (half of full scale already reads
// 1.0). Blocks shorter than one sample read 0.
double blockLevel(const char* data, long long length);

// The meter's smoothing: 0.3 x the previous smoothed level + 0.7 x the new peak.
inline double smooth(double previous, double peak) { return 0.3 * previous + 0.7 * peak; }

}  // namespace kaleidra::audiolevel
