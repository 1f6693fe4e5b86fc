#include "quarn/quarn/host/frame_key.hpp"

#include <cstring>

namespace quarn::host {

namespace {

bool deadline_within(const FrameFacts& f, std::optional<window::Instant> next_tick) {
    return next_tick && f.next_deadline && *f.next_deadline <= *next_tick;
}

} // namespace

bool FrameKey::record(std::optional<FrameKey>& slot, const FrameFacts& f, const gpu::SurfaceConfig& config,
                      bool force, std::optional<window::Instant> next_tick, bool keep, bool sink) {
    const bool idle = !(force || f.busy || deadline_within(f, next_tick));
    if (!keep) {
        slot.reset();
        return idle;
    }
    // The last key's list is written over in place: a fresh 1.28 MB list for 10,000 instances
    // would fault its pages in again on every changed frame.
    FrameKey& k = slot ? *slot : slot.emplace();
    if (sink)
        k.instances.clear();
    else
        k.instances.assign(f.instances.begin(), f.instances.end());
    k.clear = f.clear;
    k.width = config.width;
    k.height = config.height;
    k.format = config.format;
    k.pixel_scale = f.pixel_scale;
    k.surfaces = f.surfaces;
    k.non_srgb = f.non_srgb;
    k.transparent = f.transparent;
    k.sink = sink;
    return idle;
}

bool FrameKey::matches(const FrameFacts& f, const gpu::SurfaceConfig& config, bool animating,
                       std::optional<window::Instant> next_tick) const {
    return !animating && !f.busy && !deadline_within(f, next_tick) && same(f, config);
}

bool FrameKey::same(const FrameFacts& f, const gpu::SurfaceConfig& config) const {
    if (sink || f.uncomparable)
        return false;
    if (width != config.width || height != config.height || format != config.format ||
        pixel_scale != f.pixel_scale || non_srgb != f.non_srgb || transparent != f.transparent ||
        clear != f.clear || surfaces != f.surfaces)
        return false;
    // Byte for byte: two instances that differ only in a NaN's payload draw differently too.
    return instances.size() == f.instances.size() &&
           (instances.empty() || std::memcmp(instances.data(), f.instances.data(),
                                             instances.size() * sizeof(render::Instance)) == 0);
}

} // namespace quarn::host
