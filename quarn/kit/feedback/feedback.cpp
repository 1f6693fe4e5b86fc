/*
 * Builds the spinner as a fixed-size row of pinned, looping dots. Each dot's place comes from its
 * grid index, and so does its timing, through dot_period and dot_delay, so the same index gives
 * the same pulse in every build.
 */
#include "quarn/kit/feedback/feedback.hpp"

#include <string>

namespace quarn_kit::feedback {

// The remainder first, then the division or multiplication, so each dot's timing is exact.
double dot_period(unsigned i) { return 1.0 + static_cast<double>((37u * i) % 101u) / 100.0; }
// The remainder is at most 100, so the delay stays within 1.5; dot 14 has 742 % 101 = 35, giving
// 0.525.
double dot_delay(unsigned i) { return static_cast<double>((53u * i) % 101u) * 0.015; }

quarn::el::El Spinner::build(const kit::Kit& kit) && {
    const quarn::color::Color ink = color ? *color : kit.palette.legacy_text_base;
    // Four dots 3 units wide at a pitch of 4 span 3 * 4 + 3 = 15 units.
    const float u = size / 15.0f;
    quarn::el::El root = quarn::el::row().role("progressbar").label("Loading").width(size).height(size);
    std::vector<quarn::el::El> dots;
    dots.reserve(12);
    for (unsigned i = 0; i < 16; ++i) {
        if (i == 0 || i == 3 || i == 12 || i == 15)
            continue;
        // The inner four pulse brighter than the rim.
        const bool centre = i == 5 || i == 6 || i == 9 || i == 10;
        quarn_motion::looping::LoopSpec pulse;
        pulse.pattern =
            quarn_motion::looping::LoopPattern::pulse(centre ? 0.4f : 0.15f, centre ? 1.0f : 0.35f);
        pulse.period = dot_period(i);
        pulse.delay = dot_delay(i);
        dots.push_back(quarn::el::row()
                           .key("sq" + std::to_string(i))
                           .pin(4.0f * u * static_cast<float>(i % 4), 4.0f * u * static_cast<float>(i / 4),
                                std::nullopt, std::nullopt)
                           .width(3.0f * u)
                           .height(3.0f * u)
                           .radius(u)
                           .fill(ink)
                           .looping(pulse));
    }
    return std::move(root).children(std::move(dots));
}

} // namespace quarn_kit::feedback
