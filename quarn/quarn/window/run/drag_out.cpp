/*
 * Builds the desktop drag from an element's request: the payload is copied over as it is, and a
 * picture is chosen, flattened and placed in device pixels.
 */
#include "quarn/quarn/window/run/drag_out.hpp"

#include <cmath>
#include <utility>

#include "quarn/quarn/drag_out/picture.hpp"
#include "quarn/quarn/el/drag_out.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"

namespace quarn::window::run {

namespace {
constexpr float FILE_ICON_POINTS = 64;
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
    if (item.image)
        picture = drag_out::decode_png(*item.image);
    // An image that could not be decoded falls through to the file icon, and a drag with neither
    // image nor paths goes without a picture.
    if (picture) {
        left = r.rect[0] - r.press_point[0];
        top = r.rect[1] - r.press_point[1];
    } else if (!item.paths.empty()) {
        picture = drag_out::file_icon(std::uint32_t(std::lround(FILE_ICON_POINTS * scale)));
        // Centres the icon on the press: at scale 2 it is 128 pixels wide with an offset of -64.
        left = top = -FILE_ICON_POINTS / 2;
    }
    if (picture) {
        // Done before the pixels are moved out below; white stands in when the item names no
        // backdrop.
        drag_out::flatten(picture->rgba, item.backdrop.value_or(std::array<float, 3>{1, 1, 1}));
        out.picture_width = picture->width;
        out.picture_height = picture->height;
        out.picture = std::move(picture->rgba);
        out.offset_x = std::int32_t(std::lround(left * scale));
        out.offset_y = std::int32_t(std::lround(top * scale));
    }
    return out;
}

} // namespace quarn::window::run
