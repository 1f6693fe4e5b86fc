#pragma once
// Springs evaluated in the vertex stage: every instance follows a node whose x offset, y offset
// and opacity run along spring curves sampled at the frame's time, so geometry moves and fades
// without painting or uploading instances again. The curves are the motion engine's spring
// solutions, handed over once per retarget.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::render {

// One property's curve, as the vertex stage reads it (48 bytes).
struct SpringTrack {
    F4 abcd;                 // the curve's coefficients
    float rates[2] = {0, 0}; // decay rate; angular frequency (under-damped)
    float goal = 0;          // where it rests
    uint32_t kind = 0;       // 0 at rest, 1 under-damped, 2 critically damped, 3 over-damped
    float start[2] = {0, 0}; // whole seconds and the fraction: exact days after the epoch
    float duration = 0;      // seconds after `start` from which it rests at `goal`
    float pad = 0;
};
static_assert(sizeof(SpringTrack) == 48);

// What one instance follows (144 bytes).
struct SpringNode {
    SpringTrack x, y, opacity;
};
static_assert(sizeof(SpringNode) == 144);

// The nodes, and one node index per instance of every frame drawn.
struct GpuSprings {
    std::vector<SpringNode> nodes;
    std::vector<uint32_t> ids;
};

namespace gpu_springs {

// Seconds as whole seconds and the fraction, both as floats, so times days from the epoch
// keep sub-frame precision once the whole parts are subtracted as integers.
std::array<float, 2> split(double seconds);

// A track resting at `goal`.
SpringTrack at_rest(float goal);

// The track of a motion-engine spring curve of `kind` (1 to 3; anything else rests) with its
// six coefficients, moving toward `goal`, started at `start` and resting from `end` on.
SpringTrack track(uint32_t kind, const float (&c)[6], float goal, double start, double end);

// When each node's last track comes to rest.
std::vector<double> node_spans(std::span<const SpringNode> nodes);

} // namespace gpu_springs

} // namespace quarn::render
