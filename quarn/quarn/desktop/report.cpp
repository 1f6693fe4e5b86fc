/*
 * Turns the stack's state and a run's measurements into what is reported: plain records for the
 * window tree, one flag for the key caps, and two lines of text that the caller prints. Nothing
 * here changes the stack.
 */
#include "quarn/quarn/desktop/report.hpp"

#include <cstdio>

#include "quarn/quarn/tooling/json.hpp"

namespace quarn::desktop {

std::vector<tooling::TreeWindow> tree_windows(const WindowStack& stack) {
    std::vector<tooling::TreeWindow> out;
    out.reserve(stack.windows.size());
    for (std::size_t i = 0; i < stack.windows.size(); ++i) {
        const DesktopWindow& w = stack.at(i);
        const Rect f = w.frame();
        out.push_back({w.key(),
                       {f.x - stack.origin.x, f.y - stack.origin.y, f.width, f.height},
                       w.is_visible(),
                       stack.active && stack.key == i});
    }
    return out;
}

bool caps_dark(const WindowStack& stack, std::string_view theme) {
    // A key window that can't tell its darkness falls through to the theme.
    if (stack.active && stack.key)
        if (const std::optional<bool> dark = stack.at(*stack.key).background_darkness())
            return *dark;
    return theme != "light";
}

std::string first_pixels_line(const FirstPixels& r) {
    using tooling::json::shortest;
    return "quarn-first-pixels {\"frame_cpu_ms\":" + shortest(r.frame_cpu_ms) +
           ",\"gpu_init_ms\":" + shortest(r.gpu_init_ms) + ",\"headless_ms\":" + shortest(r.headless_ms) +
           ",\"pixel_bytes\":" + std::to_string(r.pixel_bytes) + "}";
}

std::string closing_line(const Closing& c) {
    // snprintf cuts a longer line to 255 characters instead of overrunning the buffer.
    char line[256];
    std::snprintf(line, sizeof line,
                  "quarn: desktop of %zu windows, %llu frames in %.2f s wall, gpu init %.1f ms, frame cpu "
                  "mean %.3f ms",
                  c.windows, (unsigned long long)c.frames, c.wall_s, c.gpu_init_ms, c.frame_cpu_mean_ms);
    return line;
}

} // namespace quarn::desktop
