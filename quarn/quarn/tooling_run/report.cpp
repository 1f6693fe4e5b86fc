/*
 * Turns a run's measurements into lines of text and reads the start delay from its string.
 * FrameTimes::add gathers times frame by frame in the order they come, and closing_lines later
 * sorts copies of them for its percentiles. The lines are returned, not printed, so the caller
 * chooses where they go.
 */
#include "quarn/quarn/tooling_run/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "quarn/quarn/tooling/json.hpp"
#include "quarn/quarn/tooling/parse_num.hpp"

namespace quarn::tooling::report {

namespace {

std::string format(const char* pattern, auto... values) {
    // The first pass only measures and the second writes. The extra byte in the size is the
    // string's own terminator. The pattern must match the argument types, as nothing here checks
    // them.
    const int n = std::snprintf(nullptr, 0, pattern, values...);
    std::string out(std::size_t(n), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, values...);
    return out;
}

// Takes a copy, so the caller's list keeps its frame order.
std::vector<double> sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

double percentile(std::span<const double> sorted, double p) {
    if (sorted.empty())
        return 0;
    // With four values, p 0.5 gives round(1.5) = 2, the third value. The min below keeps a p above
    // 1 on the last one.
    const double at = std::round(double(sorted.size() - 1) * p);
    return sorted[std::min(std::size_t(at), sorted.size() - 1)];
}

std::optional<double> headless_wait(const char* value) {
    if (!value)
        return std::nullopt;
    // The upper bound of 9.2e9 seconds is 9.2e18 nanoseconds, just under the signed 64-bit limit
    // of about 9.22e18.
    const std::optional<double> s = parse_num::f64(value);
    // A sleep is counted in nanoseconds of a signed 64-bit count.
    if (!s || !std::isfinite(*s) || *s < 0 || *s >= 9.2e9)
        return std::nullopt;
    return s;
}

std::string first_pixels_line(const FirstPixels& r) {
    using json::shortest;
    return "quarn-first-pixels {\"frame_cpu_ms\":" + shortest(r.frame_cpu_ms) +
           ",\"gpu_init_ms\":" + shortest(r.gpu_init_ms) + ",\"headless_ms\":" + shortest(r.headless_ms) +
           ",\"pixel_bytes\":" + std::to_string(r.pixel_bytes) +
           ",\"readback_ms\":" + shortest(r.readback_ms) + ",\"runtime_ms\":" + shortest(r.runtime_ms) +
           ",\"state_ms\":" + shortest(r.state_ms) + "}";
}

void FrameTimes::add(std::uint64_t n, double ms, bool wanted_another) {
    all.push_back(ms);
    // Frame 0 is counted in neither group, so its start-up cost does not skew their percentiles.
    if (n > 0)
        (wanted_another ? animating : at_rest).push_back(ms);
}

std::vector<std::string> closing_lines(const Closing& c, const FrameTimes& t) {
    std::vector<std::string> lines;
    const std::string fps = plain(c.fps);
    if (c.dumped != 0)
        lines.push_back(format("quarn: %llu frames in %.2f s wall (%.1f frames/s)",
                               (unsigned long long)c.frames, c.wall_s, double(c.frames) / c.wall_s));
    const std::vector<double> all = sorted(t.all);
    // Read from the unsorted list, where the front is the first frame and not the fastest.
    const double first = t.all.empty() ? 0 : t.all.front();
    double mean = first;
    // The mean leaves the first frame out, while the percentiles and the maximum include it. Times
    // of 30, 4 and 6 give first 30, mean 5 and max 30. A single frame is its own mean.
    if (t.all.size() > 1)
        mean = std::accumulate(t.all.begin() + 1, t.all.end(), 0.0) / double(t.all.size() - 1);
    lines.push_back(
        format("quarn: %llu frames at %s fps, gpu init %.1f ms, first frame %.2f ms, frame cpu mean "
               "%.3f ms p50 %.3f p95 %.3f max %.3f, %llu instances",
               (unsigned long long)c.frames, fps.c_str(), c.gpu_init_ms, first, mean, percentile(all, 0.5),
               percentile(all, 0.95), all.empty() ? 0.0 : all.back(), (unsigned long long)c.instances));
    // Either group may be empty; its percentiles then print as 0.
    const std::vector<double> moving = sorted(t.animating), resting = sorted(t.at_rest);
    lines.push_back(
        format("quarn: animating frames %zu (cpu p50 %.3f p95 %.3f ms), at-rest frames %zu (the "
               "window draws none; forced cpu p50 %.3f p95 %.3f ms), layout nodes %llu, glyphs %llu",
               moving.size(), percentile(moving, 0.5), percentile(moving, 0.95), resting.size(),
               percentile(resting, 0.5), percentile(resting, 0.95), (unsigned long long)c.layout_nodes,
               (unsigned long long)c.glyphs));
    return lines;
}

std::string plain(double v) {
    // 60 prints as "60", while 59.94, values from 1e15 up and non-finite ones go to the shortest
    // form.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return format("%.0f", v);
    return json::shortest(v);
}

} // namespace quarn::tooling::report
