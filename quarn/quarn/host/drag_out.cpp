#include "quarn/quarn/host/drag_out.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "quarn/quarn/drag_out/picture.hpp"
#include "quarn/quarn/el/drag_out.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"

namespace quarn::host {

namespace {
constexpr float FILE_ICON_POINTS = 64;

// The part of the element's picture inside its visible rectangle (cut by the window and the
// scrolling ancestors it shows through); none when nothing of it shows.
std::optional<drag_out::Picture> visible(drag_out::Picture p, const runtime::DragOutRequest& r) {
    const float w = r.rect.width, h = r.rect.height;
    if (!(w > 0 && h > 0))
        return p;
    const float sx = float(p.width) / w, sy = float(p.height) / h;
    auto at = [](float v, float scale, float limit) { return std::clamp(v * scale, 0.0f, limit); };
    const float x0 = std::floor(at(r.image_origin[0] - r.rect.x, sx, float(p.width)));
    const float y0 = std::floor(at(r.image_origin[1] - r.rect.y, sy, float(p.height)));
    const float x1 = std::ceil(at(r.image_origin[0] + r.image_size[0] - r.rect.x, sx, float(p.width)));
    const float y1 = std::ceil(at(r.image_origin[1] + r.image_size[1] - r.rect.y, sy, float(p.height)));
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return drag_out::crop(p, std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                          std::uint32_t(y1 - y0));
}
} // namespace

clipboard::service::DragOut drag_out_of(const runtime::DragOutRequest& r, std::uint64_t window, float scale) {
    const el::DragOutItem& item = runtime::pointer::item_of(r);
    clipboard::service::DragOut out;
    out.window = window;
    out.paths = item.paths;
    out.png = item.png;
    out.text = item.text;
    out.operations = item.operations;
    std::optional<drag_out::Picture> picture;
    float left = 0, top = 0; // the picture's place relative to the press, in points
    if (std::optional<drag_out::Picture> decoded =
            item.image ? drag_out::decode_png(*item.image) : std::nullopt) {
        // The image covers the element; only the part the user sees goes with the pointer.
        picture = visible(std::move(*decoded), r);
        left = r.image_origin[0] - r.press_point[0];
        top = r.image_origin[1] - r.press_point[1];
    }
    if (!picture && !item.paths.empty()) {
        picture = drag_out::file_icon(std::uint32_t(std::lround(FILE_ICON_POINTS * scale)));
        left = top = -FILE_ICON_POINTS / 2;
    }
    if (picture) {
        drag_out::flatten(picture->rgba, item.backdrop.value_or(std::array<float, 3>{1, 1, 1}));
        out.picture_width = picture->width;
        out.picture_height = picture->height;
        out.picture = std::move(picture->rgba);
        out.offset_x = std::int32_t(std::lround(left * scale));
        out.offset_y = std::int32_t(std::lround(top * scale));
    }
    return out;
}

} // namespace quarn::host
