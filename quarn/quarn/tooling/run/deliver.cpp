#include "quarn/quarn/tooling/run/deliver.hpp"

#include <string>

#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/png.hpp"

namespace quarn::tooling {

namespace {

void check(base::Result<void> r) {
    if (!r)
        args::die(r.error().message);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

} // namespace

void deliver_frame(Delivery& d, FrameTag tag, std::vector<std::uint8_t> pixels) {
    const args::Args& a = *d.args;
    if (a.chrome)
        if (auto rects = d.chrome.traffic_light_rects())
            paint_traffic_lights(pixels, d.width, d.height, *rects, d.scale);
    if (tag.dump) {
        if (a.strip)
            d.tiles.push_back(strip::tile(pixels, d.width, d.height, d.regions, d.gap));
        if (a.out)
            check(d.writer->png(join(*a.out, record::frame_file_name(tag.index - d.start)), pixels));
    }
    if (tag.snapshot && a.snap) {
        if (d.snap_crop) {
            const std::vector<std::uint8_t> part = crop::crop(pixels, d.width, *d.snap_crop);
            if (auto w = render::write_png(*a.snap, d.snap_crop->w, d.snap_crop->h, part); !w)
                args::die(*a.snap + ": " + w.error().message);
        } else {
            check(d.writer->png(*a.snap, pixels));
        }
    }
    if (tag.video) {
        ++d.video_frames;
        check(d.writer->frame(std::move(pixels)));
    }
}

} // namespace quarn::tooling
