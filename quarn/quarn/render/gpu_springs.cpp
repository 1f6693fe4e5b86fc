/*
 * Packs spring motions into float tracks and finds when each node's last track ends, with start
 * times held as whole and fractional seconds.
 */
#include "quarn/quarn/render/gpu_springs.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::render::gpu_springs {

// Splitting before narrowing keeps fractions that one float would lose at large times; floor turns
// -0.25 into {-1, 0.75}.
std::array<float, 2> split(double seconds) {
    const double whole = std::floor(seconds);
    return {float(whole), float(seconds - whole)};
}

SpringTrack at_rest(float goal) {
    SpringTrack t;
    t.goal = goal;
    return t;
}

SpringTrack track(uint32_t kind, const float (&c)[6], float goal, double start, double end) {
    // Other kinds drop the coefficients and times, keeping just the goal.
    if (kind < 1 || kind > 3)
        return at_rest(goal);
    SpringTrack t;
    t.abcd = {c[0], c[1], c[2], c[3]};
    t.rates[0] = c[4];
    t.rates[1] = c[5];
    t.goal = goal;
    t.kind = kind;
    const auto s = split(start);
    t.start[0] = s[0];
    t.start[1] = s[1];
    t.duration = float(std::max(end - start, 0.0));
    return t;
}

std::vector<double> node_spans(std::span<const SpringNode> nodes) {
    std::vector<double> out;
    out.reserve(nodes.size());
    for (const SpringNode& n : nodes) {
        double rest = -HUGE_VAL;
        // Adding in double keeps the split start's precision: {100000, 0.25} lasting 0.5 ends at
        // 100000.75.
        for (const SpringTrack* t : {&n.x, &n.y, &n.opacity})
            rest = std::max(rest, double(t->start[0]) + double(t->start[1]) + double(t->duration));
        out.push_back(rest);
    }
    return out;
}

} // namespace quarn::render::gpu_springs
