#pragma once
// What a desktop run reports: its windows in the --tree document, the first-pixels line on
// standard output and the closing line on standard error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/desktop/window_stack.hpp"
#include "quarn/quarn/tooling/tree_window.hpp"

namespace quarn::desktop {

// Every window in list order, hidden ones too: its frame in output points (not snapped) and
// whether it is the key window while the application is active.
std::vector<tooling::TreeWindow> tree_windows(const WindowStack& stack);

// Whether the key caps drawn over a frame are dark: as the key window's background while the
// application is active, else dark unless the run's theme is "light".
bool caps_dark(const WindowStack& stack, std::string_view theme);

struct FirstPixels {
    double frame_cpu_ms = 0;
    double gpu_init_ms = 0;
    double headless_ms = 0;
    std::uint64_t pixel_bytes = 0;
};
// "quarn-first-pixels {…}" with its four members in key order, without a newline.
std::string first_pixels_line(const FirstPixels& r);

struct Closing {
    std::size_t windows = 0;
    std::uint64_t frames = 0; // the last frame index + 1
    double wall_s = 0;
    double gpu_init_ms = 0;
    double frame_cpu_mean_ms = 0;
};
// "quarn: desktop of {} windows, {} frames in {:.2} s wall, …", without a newline.
std::string closing_line(const Closing& c);

} // namespace quarn::desktop
