#pragma once
// The snapshot of the last frame a window presented. A frame that would draw exactly the same
// pixels is not presented again: an idle window acquires no image and lets its display link
// stop, and a busy one (an animation that moves nothing yet, a timer) skips the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/gpu/surface.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/window/event_loop.hpp"

namespace quarn::host {

// What of the runtime a frame key compares, read after the frame ran.
struct FrameFacts {
    std::span<const render::Instance> instances;
    std::array<float, 4> clear{};
    float pixel_scale = 1;
    bool non_srgb = false;
    bool transparent = false;
    // Something still wants a frame: changes, queued input or requests, live data, a window
    // frame request.
    bool busy = false;
    // The runtime's earliest timed event or animation deadline.
    std::optional<window::Instant> next_deadline;
    // The frame draws what a key can't hold: materials, a layer redrawn every frame, pending
    // image uploads.
    bool uncomparable = false;
    // What the frame's native surfaces show (their pictures, places and videos' versions).
    std::uint64_t surfaces = 0;
};

struct FrameKey {
    std::vector<render::Instance> instances;
    std::array<float, 4> clear{};
    std::uint32_t width = 0, height = 0;
    gpu::Format format = gpu::Format::Bgra8Unorm;
    float pixel_scale = 1;
    std::uint64_t surfaces = 0;
    bool non_srgb = false, transparent = false, sink = false;

    // Records the key for the frame just drawn, or drops it with `keep` false (a trace with
    // a frame limit draws every frame); true when the window is idle after this frame.
    // `force` (something animates) and pending work keep it busy.
    static bool record(std::optional<FrameKey>& slot, const FrameFacts& facts,
                       const gpu::SurfaceConfig& config, bool force, std::optional<window::Instant> next_tick,
                       bool keep, bool sink);
    // Whether the frame just run would draw exactly what the key holds.
    bool same(const FrameFacts& facts, const gpu::SurfaceConfig& config) const;
    // `same`, and nothing wants another frame: the window may go idle.
    bool matches(const FrameFacts& facts, const gpu::SurfaceConfig& config, bool animating,
                 std::optional<window::Instant> next_tick) const;
};

} // namespace quarn::host
