#include "quarn/quarn/desktop/backdrop.hpp"

#include <cstring>
#include <memory>

#include <stb_image.h>
#include <stb_image_resize.h>

namespace quarn::desktop {

namespace {

base::Error unreadable(const std::string& path, const std::string& why) {
    return base::Error::new_with(base::Code::InvalidParams, path + ": " + why);
}

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

} // namespace

base::Result<Backdrop> load_backdrop(const std::string& path, PixelSize output) {
    int w = 0, h = 0, channels = 0;
    // The size first: a huge image is refused before its pixels are decoded.
    if (!stbi_info(path.c_str(), &w, &h, &channels))
        return unreadable(path, stbi_failure_reason());
    if (w <= 0 || h <= 0)
        return unreadable(path, "the image has no pixels");
    const PixelSize image{std::uint32_t(w), std::uint32_t(h)};
    TRY(check_backdrop(path, image));
    std::unique_ptr<unsigned char, StbFree> pixels(stbi_load(path.c_str(), &w, &h, &channels, 4));
    if (!pixels)
        return unreadable(path, stbi_failure_reason());

    // Premultiplied before the resize: transparent pixels are black from here on, so the filter
    // needs no alpha weighting, which would only divide it out again.
    premultiply_opaque({pixels.get(), std::size_t(image.width) * image.height * 4});
    const Crop crop = backdrop_crop(image, output);
    const std::size_t stride = std::size_t(image.width) * 4;
    const unsigned char* from = pixels.get() + std::size_t(crop.y) * stride + std::size_t(crop.x) * 4;
    Backdrop out{output, std::vector<std::uint8_t>(std::size_t(output.width) * output.height * 4)};
    if (crop.width == output.width && crop.height == output.height) {
        for (std::uint32_t y = 0; y < crop.height; ++y)
            std::memcpy(out.rgba.data() + std::size_t(y) * crop.width * 4, from + y * stride,
                        std::size_t(crop.width) * 4);
        return out;
    }
    // Filtered in the stored sRGB values, as image tools commonly resize, at two thirds of the
    // cost of a round trip through linear light; the overshoot of Catmull-Rom is clamped.
    const int ok = stbir_resize_uint8_generic(
        from, int(crop.width), int(crop.height), int(stride), out.rgba.data(), int(output.width),
        int(output.height), int(output.width) * 4, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
        STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok)
        return unreadable(path, "the image could not be resized to the output");
    return out;
}

} // namespace quarn::desktop
