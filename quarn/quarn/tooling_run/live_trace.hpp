#pragma once
// A live window that traces itself. With --trace, every frame the window presents goes into a
// motion trace on the wall clock: the frame's time is when it was submitted and presented,
// counted from the first traced frame's start, as the header's "timestamp":"cpu-submit" says.
// Each line then waits for the moment its frame reached the screen, heard through the window's
// present-time log, and closing the trace prints the window's frame statistics and the present
// summary. With --native and --frames N the window closes after N presented frames.
//
//   quarn::tooling::trace_live_window(spec, args);
//   quarn::host::run(std::move(spec), args.run_options());

#include <memory>
#include <optional>
#include <string>

#include "quarn/quarn/host/draw.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling_run/trace.hpp"

namespace quarn::tooling {

// The trace of one window, fed from its draw's frame reports and after-present hook.
class LiveTrace {
  public:
    LiveTrace(std::string path, bool trace_all, std::optional<std::uint64_t> frame_limit,
              std::shared_ptr<present_time::Log> log, std::shared_ptr<surface_stats::SurfaceStats> stats);

    // A frame report of the window's draw; a presented one is traced after its present.
    void report(const quarn::host::FrameReport& r);
    // After a present: opens the trace at the first one and writes the frame's line.
    void presented(runtime::RuntimeCore& rt);

  private:
    std::string path_;
    bool trace_all_;
    std::optional<std::uint64_t> limit_;
    std::shared_ptr<present_time::Log> log_;
    std::shared_ptr<surface_stats::SurfaceStats> stats_;
    std::optional<quarn::host::FrameReport> last_; // the presented frame's report
    std::unique_ptr<Trace> trace_;
    window::Instant start_{};
    std::uint64_t traced_ = 0;
};

template <class S>
void trace_live_window(quarn::host::WindowSpec<S>& spec, const args::Args& a) {
    if (a.native && a.frames)
        spec.frame_limit = *a.frames;
    if (!a.trace)
        return;
    if (!spec.present_log)
        spec.present_log = std::make_shared<present_time::Log>(false);
    if (!spec.surface_stats)
        spec.surface_stats = std::make_shared<surface_stats::SurfaceStats>();
    auto live = std::make_shared<LiveTrace>(*a.trace, a.trace_all, spec.frame_limit, spec.present_log,
                                            spec.surface_stats);
    spec.on_frame = [live, then = std::move(spec.on_frame)](const quarn::host::FrameReport& r) {
        if (then)
            then(r);
        live->report(r);
    };
    spec.after_present = [live, then = std::move(spec.after_present)](runtime::Runtime<S>& rt) {
        if (then)
            then(rt);
        live->presented(rt.core());
    };
}

} // namespace quarn::tooling
