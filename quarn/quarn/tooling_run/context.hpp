#pragma once
// The state of one headless run and the steps that need no state type: the frame plan, the
// target, the GPU, the frame loop, the outputs and the reports.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/host/headless_host.hpp"
#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/keycaps/view.hpp"
#include "quarn/quarn/record/deliver.hpp"
#include "quarn/quarn/record/readback.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/chrome.hpp"
#include "quarn/quarn/tooling/ev.hpp"
#include "quarn/quarn/tooling/json.hpp"
#include "quarn/quarn/tooling/timeline.hpp"
#include "quarn/quarn/tooling/virtual_desktop.hpp"
#include "quarn/quarn/tooling_run/report.hpp"
#include "quarn/quarn/tooling_run/trace.hpp"

namespace quarn::gpu {
class Device;
class Encoder;
class Texture;
} // namespace quarn::gpu

namespace quarn::render {
class Renderer;
class Offscreen;
} // namespace quarn::render

namespace quarn::record {
class Writer;
} // namespace quarn::record

namespace quarn::tooling {

// What a GPU hook records into for one frame.
struct HookFrame {
    gpu::Device* device = nullptr;
    gpu::Encoder* encoder = nullptr;
    const std::shared_ptr<gpu::Texture>* target = nullptr;
    runtime::RuntimeCore* runtime = nullptr;
    render::Renderer* renderer = nullptr;
    gpu::Format format = gpu::Format::Rgba8Srgb;
    std::uint32_t width = 0, height = 0;
    double t = 0;
    double cpu_ms = 0; // spent on the frame so far
};

// A program's own GPU work in place of the runtime's drawing.
class GpuHook {
  public:
    virtual ~GpuHook() = default;
    // Device features the work needs (bits of the renderer's feature word).
    virtual std::uint64_t features() const { return 0; }
    // Records the frame; true when another frame is wanted.
    virtual bool record(const HookFrame& frame) = 0;
    // After the run: a line for the closing report, if any.
    virtual std::optional<std::string> closing() { return std::nullopt; }
};

// Target side in pixels: points × scale rounded half away from zero. A side that is not
// finite, below one pixel or past the GPU's 16,384 gives a message instead.
std::optional<std::uint32_t> pixel_side(double points, double scale);

class RunContext {
  public:
    using Clock = std::chrono::steady_clock;

    RunContext(const args::Args& a, Clock::time_point start);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // The script's events and the frame plan; their errors end the run.
    void load_script();
    // The viewport in points (a size in device pixels, when the program gives one, divided
    // by the run's scale) and the target in pixels.
    void size_target(std::pair<float, float> points,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels);
    void start_video();
    void note_state() { state_at_ = Clock::now(); }
    void note_runtime() { runtime_at_ = Clock::now(); }
    // A placement line from the window host: printed, and kept for the tree.
    void placed_line(std::string_view line);

    void start_gpu(runtime::RuntimeCore& rt, const Chrome& chrome);
    void run_frames(runtime::RuntimeCore& rt, quarn::host::HeadlessHost& host,
                    quarn::host::RuntimePort& adapter);

    const args::Args& args;
    std::unique_ptr<GpuHook> hook;
    VirtualDesktop desktop;
    std::vector<Ev> events;
    Timeline timeline;
    float scale = 2;
    std::pair<float, float> viewport{800, 600};
    std::uint32_t width = 1, height = 1;

  private:
    struct Gpu;
    double since(Clock::time_point from) const;
    void frame(runtime::RuntimeCore& rt, quarn::host::HeadlessHost& host, quarn::host::RuntimePort& adapter,
               std::uint64_t n);
    // Steps the key caps to the frame and draws them over the target (with an encoder: when
    // the frame is drawn).
    void draw_caps(runtime::RuntimeCore& rt, gpu::Encoder* encoder, std::uint64_t n);
    void deliver(std::vector<record::ReadFrame> frames);
    void write_tree(runtime::RuntimeCore& rt, double t);
    // Ends the run through `die` once the writers have stopped.
    [[noreturn]] void fail(const std::string& message);
    void finish(runtime::RuntimeCore& rt);

    Clock::time_point start_, state_at_, runtime_at_, loop_at_;
    double gpu_init_ms_ = 0;
    std::unique_ptr<Gpu> gpu_;
    std::unique_ptr<record::Writer> writer_;
    std::unique_ptr<Trace> trace_;
    // Key caps and press ripples drawn over the frames, with --keys or --pointer.
    std::unique_ptr<keycaps::Drawing> caps_;
    record::Delivery delivery_;
    report::FrameTimes times_;
    std::optional<std::string> placed_;
    std::size_t next_event_ = 0;
    bool dark_ = true;
};

} // namespace quarn::tooling
