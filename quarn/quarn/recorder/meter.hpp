#pragma once
// The input level a recording shows, metered in blocks as a real microphone's would be: a
// smoothed mean square (fast to rise, slow to fall) and a peak that falls 20 dB a second until
// a louder block lifts it.

#include <cstdint>

#include "quarn/quarn/recorder/input.hpp"

namespace quarn::recorder {

inline constexpr double SILENT_DB = -160.0;

struct Meter {
    double peak = SILENT_DB; // dB
    double mean_square = 0.0;

    // Takes in samples [from, to) of `input`; non-finite samples count as 0.
    void feed(const HeadlessInput& input, std::uint64_t from, std::uint64_t to);
    // The smoothed level in dB, at least the silent level.
    double average_db() const;
};

// Samples a meter takes at a time: 10 ms, at least one.
std::uint64_t meter_block(std::uint32_t rate);

} // namespace quarn::recorder
