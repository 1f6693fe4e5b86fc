// Submitting a frame with native surfaces: each surface drawn hears of the frame at once and
// again once the GPU is done with it, through the completion thread, with the frame's GPU
// times when its passes wrote the leased pair.

#include "quarn/quarn/render/surface_renderer.hpp"

namespace quarn::render {

namespace {

namespace ns = native_surface;

// One drawn surface of one frame; its textures stay alive until the GPU is done.
struct TimingRecord {
    ns::NativeSurface surface;
    std::shared_ptr<SurfaceTextures> textures;
    std::uint64_t seq = 0;
};

} // namespace

std::optional<PassTimestamps> SurfaceRenderer::pass_timestamps() {
    if (draws_.empty() || !timing_slot_)
        return std::nullopt;
    timestamps_written_ = true;
    return PassTimestamps{query_pool_->queries(), timing_slot_->index, timing_slot_->index + 1};
}

void SurfaceRenderer::submit(std::unique_ptr<gpu::Encoder> encoder) {
    const auto submitted = ns::Clock::now();
    std::vector<TimingRecord> records;
    for (const PreparedDraw& d : draws_)
        if (d.drawn)
            records.push_back({d.surface, d.textures, d.textures->frame->seq});
    if (records.empty()) {
        dev_->submit_encoder(std::move(encoder));
        return;
    }
    for (const TimingRecord& r : records)
        r.surface.report_timing({std::nullopt, std::nullopt, submitted, std::nullopt, r.seq});
    auto finish = [records = std::move(records), submitted](std::optional<ns::pipeline::GpuTimes> times,
                                                            ns::Clock::time_point completed) {
        for (const TimingRecord& r : records) {
            ns::FrameTiming t{std::nullopt, std::nullopt, submitted, completed, r.seq};
            if (times) {
                t.gpu_start = times->start;
                t.gpu_end = times->end;
            }
            r.surface.report_timing(t);
        }
    };
    if (timing_slot_ && timestamps_written_)
        ns::pipeline::attach_timestamp_completion(*encoder, *completion_, timing_slot_, std::move(finish));
    else
        ns::pipeline::attach_plain_completion(*encoder, std::move(finish));
    dev_->submit_encoder(std::move(encoder));
    completion_->send();
}

} // namespace quarn::render
