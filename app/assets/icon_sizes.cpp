// kestrin-icon-sizes: the program's icon at the icon theme's sizes, made at build time.
//   kestrin-icon-sizes ICON.png OUT NAME SIZE...
// writes OUT/{SIZE}x{SIZE}/apps/NAME.png for each SIZE, the layout of a freedesktop icon theme.
//
// Each size is filtered down from the large icon in linear light, weighted by alpha, so the
// rounded plate's edge stays clean against any panel instead of taking a dark fringe from the
// transparent pixels beside it.

#include <png.h>
#include <stb_image_resize.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "kestrin-icon-sizes: %s\n", message.c_str());
    return 1;
}

struct Rgba {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

bool read_png(const std::filesystem::path& file, Rgba& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return out.width > 0 && out.height > 0;
}

bool write_png(const std::filesystem::path& file, const Rgba& in) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = in.width;
    image.height = in.height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, file.c_str(), 0, in.pixels.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return fail("usage: kestrin-icon-sizes ICON.png OUT NAME SIZE...");
    Rgba icon;
    if (!read_png(argv[1], icon))
        return fail(std::string("can't read ") + argv[1] + " as a PNG image");
    const std::filesystem::path out = argv[2];
    const std::string name = argv[3];
    for (int i = 4; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 1 || size > long(icon.width) || size > long(icon.height))
            return fail(std::string("no icon of size ") + argv[i] + " from a " + std::to_string(icon.width) +
                        " x " + std::to_string(icon.height) + " icon");
        Rgba scaled{unsigned(size), unsigned(size), std::vector<unsigned char>(std::size_t(size) * size * 4)};
        if (!stbir_resize_uint8_srgb(icon.pixels.data(), int(icon.width), int(icon.height), 0,
                                     scaled.pixels.data(), int(size), int(size), 0, 4, 3, 0))
            return fail("could not scale the icon to " + std::to_string(size));
        const auto dir = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !write_png(dir / (name + ".png"), scaled))
            return fail("can't write " + (dir / (name + ".png")).string());
    }
    return 0;
}
