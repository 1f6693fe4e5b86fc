// The picture that follows a drag out of the window: the element's own image, cut to the part
// of the element on screen and placed there relative to the press; a file icon for bare paths
// when none of it shows.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "quarn/quarn/el/drag_out.hpp"
#include "quarn/quarn/host/drag_out.hpp"

namespace quarn::host {
namespace {

std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// Opaque pixels that name their place: red 30 per column, green 60 per row.
std::vector<std::uint8_t> pixels(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x)
            out.insert(out.end(), {std::uint8_t(x * 30), std::uint8_t(y * 60), 0, 255});
    return out;
}

TEST(DragOutPicture, TheElementsImageIsCutToWhatShowsOfIt) {
    // An element of 4 × 2 points at (10, 20), drawn at scale 2 as an 8 × 4 image, pressed at
    // (11, 21).
    const std::vector<std::uint8_t> image = png_of(8, 4, pixels(0, 0, 8, 4));
    struct Case {
        const char* what;
        std::array<float, 2> origin, size; // the part on screen, points
        bool paths;
        std::uint32_t x0, y0, width, height; // the picture's pixels in the image; 0 × 0: none
        std::int32_t offset_x, offset_y;
    };
    const Case cases[] = {
        {"all of it shows", {10, 20}, {4, 2}, false, 0, 0, 8, 4, -2, -2},
        {"a scroller hides its left half", {12, 20}, {2, 2}, false, 4, 0, 4, 4, 2, -2},
        {"a scroller hides its lower half", {10, 20}, {4, 1}, false, 0, 0, 8, 2, -2, -2},
        {"none of it shows", {12, 20}, {0, 0}, false, 0, 0, 0, 0, 0, 0},
        {"none shows, and the paths' icon stands in", {12, 20}, {0, 0}, true, 0, 0, 128, 128, -64, -64},
    };
    for (const auto& c : cases) {
        el::DragOutItem item;
        item.text = "t";
        item.image = image;
        if (c.paths)
            item.paths = {"/tmp/a"};
        runtime::DragOutRequest r;
        r.item = std::make_shared<const el::DragOutItem>(std::move(item));
        r.rect = {10, 20, 4, 2};
        r.image_origin = c.origin;
        r.image_size = c.size;
        r.press_point = {11, 21};
        const clipboard::service::DragOut out = drag_out_of(r, 7, 2.0f);
        EXPECT_EQ(out.picture_width, c.width) << c.what;
        EXPECT_EQ(out.picture_height, c.height) << c.what;
        EXPECT_EQ(out.offset_x, c.offset_x) << c.what;
        EXPECT_EQ(out.offset_y, c.offset_y) << c.what;
        if (!c.paths) {
            EXPECT_EQ(out.picture, pixels(c.x0, c.y0, c.width, c.height)) << c.what;
        }
    }
}

} // namespace
} // namespace quarn::host
