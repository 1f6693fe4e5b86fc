#pragma once
// The text a headless run reports: the first-pixels line on standard output, and the closing
// lines on standard error with their frame-time figures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn::tooling::report {

// The element of an ascending list at index round((n - 1) × p); 0 for an empty list.
double percentile(std::span<const double> sorted, double p);

// The start delay of QUARN_HEADLESS_WAIT in seconds: none when unset, when the whole value is
// not a decimal number, or when it is negative, not finite or too long to be a duration.
std::optional<double> headless_wait(const char* value);

struct FirstPixels {
    double frame_cpu_ms = 0;
    double gpu_init_ms = 0;
    double headless_ms = 0;
    std::uint64_t pixel_bytes = 0;
    double readback_ms = 0;
    double runtime_ms = 0;
    double state_ms = 0;
};
// "quarn-first-pixels {…}", without a newline.
std::string first_pixels_line(const FirstPixels& r);

// CPU times of a run's frames, in milliseconds.
struct FrameTimes {
    std::vector<double> all;
    std::vector<double> animating; // from frame 1 on, frames after which another was wanted
    std::vector<double> at_rest;   // from frame 1 on, the others

    // Frame n's time: every frame goes to `all`, frames after the first to one of the others.
    void add(std::uint64_t n, double ms, bool wanted_another);
};

struct Closing {
    std::uint64_t frames = 0; // frames stepped
    double fps = 60;
    std::uint64_t dumped = 0; // the timeline's dumped frame count
    double wall_s = 0;        // from the loop's start
    double gpu_init_ms = 0;
    std::uint64_t instances = 0; // paint instances of the last frame
    std::uint64_t layout_nodes = 0;
    std::uint64_t glyphs = 0;
};
// The closing lines, without newlines: the wall line (only with dumped frames), the frame-time
// summary and the animating and at-rest line.
std::vector<std::string> closing_lines(const Closing& c, const FrameTimes& times);

// A plain number: whole values without a decimal point, others in their shortest form.
std::string plain(double v);

} // namespace quarn::tooling::report
