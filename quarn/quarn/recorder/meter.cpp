/*
 * Turns blocks of input samples into two running levels. Each feed squares and sums its block,
 * eases the mean square towards the result and lets the peak fall by the time the block spans.
 * Feeds must therefore go forward in time without overlap, or the same samples are counted twice.
 */
#include "quarn/quarn/recorder/meter.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::recorder {

namespace {

// The mean square follows a louder block within ~30 ms and a quieter one within ~300 ms.
constexpr double ATTACK_SECONDS = 0.03;
constexpr double RELEASE_SECONDS = 0.3;
constexpr double PEAK_FALL_DB_PER_SECOND = 20;

} // namespace

std::uint64_t meter_block(std::uint32_t rate) { return std::max<std::uint64_t>(rate / 100, 1); }

void Meter::feed(const HeadlessInput& input, std::uint64_t from, std::uint64_t to) {
    double block_peak = 0, squares = 0;
    for (std::uint64_t i = from; i < to; ++i) {
        double v = input.at(i);
        if (!std::isfinite(v))
            v = 0;
        block_peak = std::max(block_peak, std::abs(v));
        squares += v * v;
    }
    const double seconds = double(to - from) / double(input.rate);
    if (!(seconds > 0))
        return;
    double m = squares / double(to - from);
    if (!std::isfinite(m) || m < 0)
        m = 0;
    // A 10 ms block closes about 28% of the gap when rising and 3% when falling.
    const double tau = m > mean_square ? ATTACK_SECONDS : RELEASE_SECONDS;
    mean_square += (m - mean_square) * (1 - std::exp(-seconds / tau));
    const double block_db = block_peak > 0 && std::isfinite(block_peak)
                                ? std::max(20 * std::log10(block_peak), SILENT_DB)
                                : SILENT_DB;
    peak = std::max({block_db, peak - PEAK_FALL_DB_PER_SECOND * seconds, SILENT_DB});
}

double Meter::average_db() const {
    if (!(mean_square > 0))
        return SILENT_DB;
    // 10 rather than 20, since the mean square is already a power: 0.5 gives -3.01 dB.
    return std::max(10 * std::log10(mean_square), SILENT_DB);
}

} // namespace quarn::recorder
