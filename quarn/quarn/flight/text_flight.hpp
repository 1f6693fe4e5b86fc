#pragma once
// Text flights: a piece of text captured where it was drawn (a title in a list row) and carried
// to where the new tree shows it (the header), its old rendering fading out while the landing
// element's own glyphs fade in along the same box. This is the flight's record and its
// arithmetic; the runtime captures, finds the landing element and draws (runtime/flights).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/motion/layer.hpp"
#include "quarn/quarn/render/instance.hpp"

namespace quarn::flight {

using render::F4;
using render::Instance;

// A rect in window points: x, y, width, height.
struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

// The flight's travel as one lane of the motion engine: a curve giving the offset from
// `target`, so a flight moves exactly as a spring of the same settings would.
struct Progress {
    std::uint32_t kind = 3; // 0 spring, 3 instant
    float duration = 0, bounce = 0;
    quarn_motion::layer::Curve curve;
    float target = 0;
};

inline constexpr float REST_POSITION = 1.0f / 1024;
inline constexpr float REST_VELOCITY = 10.0f / 1024;
// How long a flight takes (a spring without bounce), and under reduced motion the linear
// cross-fade that replaces the travel.
inline constexpr float FLIGHT_SECONDS = 0.32f;
inline constexpr double REDUCED_SECONDS = 0.15;
// The reduced-motion fade counts as done from here: one f32 step short of 1, so a frame that
// lands on the end in f32 arithmetic is not left waiting for the next.
inline constexpr double REDUCED_DONE = 1.0 - 0x1p-25;

struct Sampled {
    float value = 0;  // target + offset
    float offset = 0; // from the target
};
// The lane at time `t`: its target plus the running curve's offset.
Sampled sample_curve(const Progress& p, double t);
// Starts a new curve toward `target` from wherever the lane is at `t`, keeping its velocity;
// asking for the current target again changes nothing.
void retarget_curve(Progress& p, float target, float duration, float bounce, double t);

struct Alphas {
    float out = 1; // the captured text
    float in = 0;  // the landing element's glyphs
};
// The cross-fade at travel `p` (0..1). Under reduced motion it is linear. A text that changes
// size on the way (`resized`) lets the old rendering go four times as fast, so two sizes of one
// word are never seen together, and brings the new one in between 0.1 and 0.4.
Alphas cross_fade(float p, bool reduced, bool resized);

struct TextFlight {
    std::string departure;           // selector of the element left
    std::string landing;             // selector of the element landed on
    std::vector<Instance> instances; // the departing text as drawn, device pixels at `scale`
    float scale = 1;
    Progress travel;
    double start = 0; // scene time of the launch
    Box from;         // the departing text's box
    F4 from_clip;     // its clip at launch: min x, min y, max x, max y (points)
    Box target;       // where the landing text sits, as last measured
    Box current;      // the box drawn this frame
    F4 clip;          // the flight's clip this frame (points)
    Alphas alphas_now;

    // A flight starting at `start` from `from`, its travel a bounce-free spring from 0 to 1.
    static TextFlight launch(std::string departure, std::string landing, Box from, F4 from_clip,
                             std::vector<Instance> instances, float scale, double start);

    bool departs(std::string_view path, std::optional<std::string_view> key) const;
    bool lands(std::string_view path, std::optional<std::string_view> key) const;
    // The travel in 0..1: the curve's value, or under reduced motion a linear 0.15 s.
    float progress(bool reduced, double t) const;
    // Moves `current` toward `landing` by the travel and answers whether the flight has landed:
    // under reduced motion at once in place, landed once the fade is done; otherwise landed
    // when the curve has ended (a flight without a running curve lands at once).
    bool measure(Box landing, bool reduced, double t);
    Alphas alphas(Box landing, bool reduced, double t) const;
    // When the travel's curve ends; none while no curve runs.
    std::optional<double> end() const;
};

// The drawn box: a size within 1/64 device pixel of the target's takes it exactly (so the
// landed text is drawn at scale 1, not a hair off), then the edges are snapped to the 1/64
// device-pixel grid.
Box settle_and_snap(Box current, Box target, float pixel_scale);

// `inst`, captured in `from`, moved and scaled into `current`; its colour times `alpha`, its clip
// `clip` (points) and its soft edges `fades` (points) against that clip. A glyph keeps sampling
// its atlas footprint while drawn scaled.
Instance transformed(Instance inst, Box from, Box current, F4 clip, F4 fades, float scale, float alpha);

// The clip and packed soft edges every instance of one text takes in a frame: worked out once
// for the text, not once a glyph.
struct Clipped {
    F4 clip; // device pixels
    render::U4 fade;
};
Clipped clipped(F4 clip, F4 fades, float scale);
Instance transformed(Instance inst, Box from, Box current, const Clipped& clip, float scale, float alpha);

// The glyph-atlas pages the flights' captured glyphs use, one bit each (pages past 31 share
// bit 31): the atlas must not reuse them while the captured instances still point at them.
std::uint32_t pinned_pages(std::span<const TextFlight> flights);

} // namespace quarn::flight
