/*
 * Computes each sample afresh from its index and the input's settings, so the meter and the WAV
 * writer can ask for the same index and get the same value.
 */
#include "quarn/quarn/recorder/input.hpp"

#include <cmath>
#include <numbers>

#include "base/overload.hpp"

namespace quarn::recorder {

double HeadlessInput::at(std::uint64_t i) const {
    const double t = double(i) / double(rate == 0 ? 1 : rate);
    constexpr double TAU = 2 * std::numbers::pi;
    return std::visit(
        base::Overload{
            [&](const Voice&) {
                // At t = 0.8 the cosine is -1 and the swell 1.
                const double swell = 0.5 - 0.5 * std::cos(TAU * t / 1.6);
                return 0.3 * swell * std::sin(TAU * 220 * t);
            },
            [](const Silence&) { return 0.0; },
            [&](const Tone& tone) { return tone.amplitude * std::sin(TAU * tone.frequency * t); },
            [&](const Samples& s) { return s.values.empty() ? 0.0 : double(s.values[i % s.values.size()]); },
        },
        kind);
}

} // namespace quarn::recorder
