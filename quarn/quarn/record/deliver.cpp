/*
 * Sends one finished frame to the outputs that its tag and the run's arguments select. The tag's
 * flags are independent, so one frame can go to several outputs. The traffic lights are attached
 * to the rows first, so each output gets them when it packs the pixels. Video comes last because
 * it moves the rows away. A failure in any step goes through fail, which finishes the writer
 * before the process ends.
 */
#include "quarn/quarn/record/deliver.hpp"

#include <cmath>
#include <cstdio>

#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/tooling/json.hpp"

namespace quarn::record {

namespace args = tooling::args;
namespace crop = tooling::crop;
namespace strip = tooling::strip;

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

// Gives "out/a.png" for "out" as for "out/"; an empty folder gives the bare name, not a path at
// the root.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

} // namespace

void deliver_frame(Delivery& d, tooling::FrameTag tag, Rows pixels) {
    const args::Args& a = *d.args;
    // The touch-up runs later, possibly on a writer's thread, so it captures its values by copy
    // and not the Delivery.
    if (a.chrome)
        if (auto rects = d.chrome.traffic_light_rects())
            pixels.touch(
                [w = d.width, h = d.height, rects = *rects, scale = d.scale](std::vector<std::uint8_t>& px) {
                    tooling::paint_traffic_lights(px, w, h, rects, scale);
                });
    if (tag.dump) {
        if (a.strip)
            d.tiles.push_back(strip::tile(pixels.packed(), d.width, d.height, d.regions, d.gap));
        // Numbered from the first dumped frame: with start 10, frame 12 is file number 2.
        if (a.out)
            check(d, d.writer->png(join(*a.out, frame_file_name(tag.index - d.start)), pixels));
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
        // Counted before queueing; a failure ends the run, so a wrong count is never reported.
        ++d.video_frames;
        check(d, d.writer->frame(std::move(pixels)));
    }
}

std::string video_line(const std::string& path, std::uint64_t frames, double fps) {
    // A whole rate reads as one ("60"), any other in its shortest form.
    std::string rate = tooling::json::shortest(fps);
    // 60.0 becomes "60" while 29.97 keeps its shortest form. Below 1e15 there are at most 15
    // digits and a sign, which fits the buffer.
    if (std::isfinite(fps) && fps == std::trunc(fps) && std::fabs(fps) < 1e15) {
        char whole[32];
        std::snprintf(whole, sizeof whole, "%.0f", fps);
        rate = whole;
    }
    return "quarn: wrote " + path + " (" + std::to_string(frames) + " frames at " + rate + " fps)";
}

} // namespace quarn::record
