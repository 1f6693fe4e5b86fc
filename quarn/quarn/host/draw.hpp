#pragma once
// One frame of an application window, drawn and put on screen: whether a frame is due at all,
// the window's frame animation, the surface sized to the window, the unchanged-frame check,
// the surface image, one frame of the runtime, render, present, the reports, and how the next
// frame is paced (display link, a fixed 16.667 ms tick, or idle).

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "quarn/quarn/host/frame_key.hpp"
#include "quarn/quarn/host/window_host.hpp"
#include "quarn/quarn/present_time/present_time.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/core/frame_clock.hpp"
#include "quarn/quarn/surface_stats/surface_stats.hpp"

namespace quarn::host {

inline constexpr auto FALLBACK_TICK = std::chrono::nanoseconds(16'667'000);

// Renders a runtime's frame into an acquired surface image and presents it: the window's GPU,
// faked by tests.
class FrameGpu {
  public:
    virtual ~FrameGpu() = default;
    // Draws the frame cleared to `clear`, submits and presents it; false when the present
    // failed (the surface is then rebuilt on the next acquire).
    virtual bool render(gpu::Surface& surface, const gpu::SurfaceImage& image, runtime::RuntimeCore& rt,
                        std::array<float, 4> clear) = 0;
    // Whether the GPU finished what was submitted so far; asked without waiting.
    virtual bool finished() = 0;
    // Waits for the frames submitted so far, so the surface's hook hears their presents.
    virtual void wait_presented(gpu::Surface&) {}
};

// The renderer on the window's own device, presenting through its swapchain.
std::unique_ptr<FrameGpu> swapchain_gpu(std::shared_ptr<gpu::Device> device);

// What became of a frame: shown, left unpresented because it showed what the screen already
// had, or missed.
enum class FrameOutcome : std::uint8_t { Presented = 0, Unchanged = 1, Missed = 2 };
std::ostream& operator<<(std::ostream& out, FrameOutcome outcome);

// What a frame cost and whether it reached the screen, for the application's frame report.
struct FrameReport {
    std::optional<double> build_ms, render_ms;
    window::Instant at{};
    std::optional<window::Instant> target;
    std::string window;
    std::uint64_t number = 0; // reports before this one
    FrameOutcome kind = FrameOutcome::Presented;
    // The surface image's number in the window's present-time log (with a log only).
    std::optional<std::uint64_t> drawable;
    double refresh_hz = 0; // the display link's rate; 0 without a link
    // The window had gone idle before this frame: it starts a new run of frames.
    bool after_idle = false;
};

struct DrawOptions {
    // The window's key: what its frame reports and surface statistics are named by.
    std::string window = "main";
    std::function<void(const FrameReport&)> on_frame;
    // Runs after every present.
    std::function<void()> after_present;
    // The window closes after this many presented frames.
    std::optional<std::uint64_t> frame_limit;
    // The runtime's clock follows the wall clock; else it steps 1/120 s a frame.
    bool real_time = true;
    // Wakes the window's draw at once (the display link's tick).
    std::function<void()> draw_wake;
    std::shared_ptr<surface_stats::SurfaceStats> stats;
    // Hears when each of the window's surface images reached the screen (a traced window).
    std::shared_ptr<present_time::Log> present_log;
};

class Drawer final : public host::FrameDrawer {
  public:
    // `gpu` renders and presents; without one, the window's own device is used.
    Drawer(runtime::RuntimeCore& core, DrawOptions options, std::unique_ptr<FrameGpu> gpu = nullptr);

    void draw_frame(host::WindowHost& host, window::EventLoop& loop) override { draw(host, loop, false); }
    // With `live_resize`, a draw made at once while the user resizes the window.
    void draw(host::WindowHost& host, window::EventLoop& loop, bool live_resize);

    // What tests and tooling read.
    bool idle() const { return idle_; }
    const std::optional<FrameKey>& key() const { return key_; }
    std::uint8_t presumed_shown() const { return presumed_shown_; }
    void set_presumed_shown(std::uint8_t n) { presumed_shown_ = n; }
    std::uint64_t presented() const { return presented_; }
    const surface_stats::SurfaceMeter& meter() const { return meter_; }

    // The colour of the window before its content: see `runtime::root_clear_color`.
    std::array<float, 4> clear_colour(const host::WindowHost& host) const;

  private:
    FrameFacts facts(const host::WindowHost& host) const;
    bool clock_step(host::WindowHost& host, window::Instant at);
    void animate_frame(host::WindowHost& host, window::EventLoop& loop, double t);
    void report(FrameOutcome kind, window::Instant at, std::optional<window::Instant> target);
    void report(FrameReport r);
    void watch_window(host::WindowHost& host);
    // After the frame is built: the materials start or stop with the frame's regions; true
    // when they just started.
    bool update_materials(host::WindowHost& host);
    // After the present: the desktop's material follows the frame's regions.
    void sync_materials(host::WindowHost& host);

    runtime::RuntimeCore& core_;
    DrawOptions options_;
    std::unique_ptr<FrameGpu> gpu_;
    surface_stats::SurfaceMeter meter_;
    std::optional<FrameKey> key_;
    std::optional<frame_clock::FrameClock> clock_;
    std::optional<std::array<float, 2>> applied_origin_;
    const void* win_seen_ = nullptr;
    std::uint64_t presented_ = 0;
    std::uint64_t reports_ = 0;
    std::uint8_t presumed_shown_ = 0;
    bool idle_ = false;
};

} // namespace quarn::host
