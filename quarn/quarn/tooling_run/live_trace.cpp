#include "quarn/quarn/tooling_run/live_trace.hpp"

#include <chrono>
#include <utility>

namespace quarn::tooling {

namespace {

double ms(window::Instant from, window::Instant to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A window without a display link paces at the common rate.
constexpr double FALLBACK_HZ = 60;

} // namespace

LiveTrace::LiveTrace(std::string path, bool trace_all, std::optional<std::uint64_t> frame_limit,
                     std::shared_ptr<present_time::Log> log,
                     std::shared_ptr<surface_stats::SurfaceStats> stats)
    : path_(std::move(path)), trace_all_(trace_all), limit_(frame_limit), log_(std::move(log)),
      stats_(std::move(stats)) {}

void LiveTrace::report(const quarn::host::FrameReport& r) {
    if (r.kind == quarn::host::FrameOutcome::Presented)
        last_ = r;
}

void LiveTrace::presented(runtime::RuntimeCore& rt) {
    if (!last_)
        return;
    const quarn::host::FrameReport r = *std::exchange(last_, std::nullopt);
    const double cpu_ms = r.build_ms.value_or(0) + r.render_ms.value_or(0);
    const auto began = r.at - std::chrono::duration_cast<window::Instant::duration>(
                                  std::chrono::duration<double, std::milli>(cpu_ms));
    if (!trace_) {
        const double hz = r.refresh_hz > 0 ? r.refresh_hz : FALLBACK_HZ;
        trace_ = Trace::open_clock(path_, "wall", rt.viewport[0], rt.viewport[1], hz, rt.pixel_scale);
        trace_->trace_all = trace_all_;
        rt.trace_open = true;
        start_ = began;
        if (log_)
            trace_->record_presents(log_, start_);
        if (stats_)
            trace_->record_surface(stats_, {});
    }
    FrameTiming timing;
    if (r.target)
        timing.target_ms = ms(start_, *r.target);
    timing.drawable = r.drawable;
    // A window held to a frame count draws without pause; otherwise an idle spell breaks the
    // chain of present intervals.
    timing.continues = limit_ || !r.after_idle;
    trace_->write_frame(rt, timing, ms(start_, r.at), cpu_ms);
    // At the frame limit the window closes after this frame: its last present times come first.
    if (limit_ && ++traced_ >= *limit_)
        trace_->settle_presents(Trace::SETTLE);
}

} // namespace quarn::tooling
