#pragma once
// How a pane's content fades as the pane opens or closes. By default a short tween, quicker on
// the way out; with a fade threshold the fade keys to the pane's own spring instead, so the
// content is gone exactly when the closing pane has narrowed past the threshold and appears as
// soon as the opening pane has widened past it.

#include <optional>

#include "quarn/motion/layer.hpp"
#include "quarn/motion/spring.hpp"

namespace quarn_kit::shell::split {

// Samples of the pane spring per second when looking for its crossing of the threshold.
inline constexpr float FADE_SAMPLES_PER_SECOND = 480;

// Scales the pane spring's duration with the pane's width: wider panes travel further, so
// they take longer, within [min, max].
struct DurationRange {
    float reference = 0; // the width at which the spring keeps its duration
    float min = 0, max = 0;
};

// The pane spring for a pane `width` wide (below 0 counts as 0). A range whose clamped
// duration the spring can't take (0 or less, non-finite, 10,000 s or more) stops the program,
// as an invalid spring does anywhere.
quarn_motion::spring::Spring pane_spring(quarn_motion::spring::Spring base,
                                         std::optional<DurationRange> range, float width);

// The content's opacity motion, none for an instant change. `fade_threshold`, when given, is
// above 0 (a fraction of the pane's travel).
std::optional<quarn_motion::layer::MotionSpec> pane_motion(bool opening, bool reduced_motion,
                                                           quarn_motion::spring::Spring spring,
                                                           std::optional<float> fade_threshold,
                                                           float reduced_fade);

} // namespace quarn_kit::shell::split
