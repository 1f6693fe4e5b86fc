/*
 * Hands one finished frame to each output its tag and the arguments ask for: a strip tile, a
 * numbered PNG, the snapshot, the video. With chrome on, the traffic lights are painted first, so
 * every output shows them. The video comes last because it takes the pixels over. A failed write
 * finishes the writer and then ends the run.
 */
#include "quarn/quarn/tooling/run/deliver.hpp"

#include <string>

#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/png.hpp"

namespace quarn::tooling {

namespace {

// Ends the run, once the writers have stopped reading the frames' buffers.
[[noreturn]] void fail(Delivery& d, const std::string& message) {
    (void)d.writer->finish();
    args::die(message);
}

void check(Delivery& d, base::Result<void> r) {
    if (!r)
        fail(d, r.error().message);
}

// An empty directory leaves the bare name; "out" and "out/" give the same path.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

} // namespace

void deliver_frame(Delivery& d, FrameTag tag, record::Rows pixels) {
    const args::Args& a = *d.args;
    if (a.chrome)
        if (auto rects = d.chrome.traffic_light_rects())
            pixels.touch(
                [w = d.width, h = d.height, rects = *rects, scale = d.scale](std::vector<std::uint8_t>& px) {
                    paint_traffic_lights(px, w, h, rects, scale);
                });
    if (tag.dump) {
        if (a.strip)
            d.tiles.push_back(strip::tile(pixels.packed(), d.width, d.height, d.regions, d.gap));
        // File numbers count from d.start: index 32 with start 30 asks for number 2.
        if (a.out)
            check(d, d.writer->png(join(*a.out, record::frame_file_name(tag.index - d.start)), pixels));
    }
    if (tag.snapshot && a.snap) {
        if (d.snap_crop) {
            const std::vector<std::uint8_t> part = crop::crop(pixels.packed(), d.width, *d.snap_crop);
            if (auto w = render::write_png(*a.snap, d.snap_crop->w, d.snap_crop->h, part); !w)
                fail(d, *a.snap + ": " + w.error().message);
        } else {
            check(d, d.writer->png(*a.snap, pixels));
        }
    }
    if (tag.video) {
        ++d.video_frames;
        check(d, d.writer->frame(std::move(pixels)));
    }
}

} // namespace quarn::tooling
