#include "quarn/quarn/testing/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/check.hpp"

namespace quarn::testing {

namespace {

// libpng's names for a channel layout: the simplified reader's format and the writer's
// colour type.
struct PngLayout {
    png_uint_32 format;
    int colour_type;
};

PngLayout png_layout(Channels channels) {
    switch (channels) {
    case Channels::Grey:
        return {PNG_FORMAT_GRAY, PNG_COLOR_TYPE_GRAY};
    case Channels::Rgb:
        return {PNG_FORMAT_RGB, PNG_COLOR_TYPE_RGB};
    case Channels::Rgba:
        break;
    }
    return {PNG_FORMAT_RGBA, PNG_COLOR_TYPE_RGBA};
}

void on_png_error(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

// Encodes row by row with libpng's defaults into `file`, or into `memory` when `file` is null.
base::Result<void> encode(const ImageView& image, std::FILE* file, std::vector<std::uint8_t>* memory) {
    if (image.height && image.pixels.size() < (image.height - 1) * image.row_stride() + image.row_bytes())
        return base::Error::io("write_png: fewer pixels than the size needs");
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (!png)
        return base::Error::io("PNG encoder: out of memory");
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return base::Error::io("PNG encoder: " + error);
    }
    if (file)
        png_init_io(png, file);
    else
        png_set_write_fn(png, memory, append_bytes, flush_nothing);
    png_set_IHDR(png, info, image.width, image.height, 8, png_layout(image.channels).colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return base::ok();
}

} // namespace

base::Result<Image> read_png(const std::string& path, Channels channels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return base::Error::io("can't read " + path + ": " + png.message);
    png.format = png_layout(channels).format;
    Image image;
    image.width = png.width;
    image.height = png.height;
    image.channels = channels;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        return base::Error::io("can't read " + path + ": " + png.message);
    return image;
}

base::Result<void> write_png(const std::string& path, const ImageView& image) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return base::Error::from_io_error(errno);
    TRY(encode(image, file.get(), nullptr));
    if (std::fclose(file.release()) != 0)
        return base::Error::from_io_error(errno);
    return base::ok();
}

base::Result<std::vector<std::uint8_t>> png_bytes(const ImageView& image) {
    std::vector<std::uint8_t> out;
    TRY(encode(image, nullptr, &out));
    return out;
}

Comparison compare(const ImageView& actual, const ImageView& expected, int tolerance) {
    KESTRIN_ASSERT(actual.width == expected.width && actual.height == expected.height &&
                       actual.channels == expected.channels,
                   "compared pictures differ in size");
    const std::size_t channels = static_cast<std::size_t>(actual.channels);
    Comparison out;
    out.picture.resize(std::size_t{actual.width} * actual.height * 4);
    for (std::uint32_t y = 0; y < actual.height; ++y) {
        const std::uint8_t* a = actual.row(y);
        const std::uint8_t* e = expected.row(y);
        for (std::uint32_t x = 0; x < actual.width; ++x) {
            int worst = 0;
            for (std::size_t c = 0; c < channels; ++c)
                worst = std::max(worst, std::abs(int(a[x * channels + c]) - int(e[x * channels + c])));
            out.differing += worst > tolerance;
            out.largest = std::max(out.largest, worst);
            std::uint8_t* p = &out.picture[(std::size_t{y} * actual.width + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::min(255, worst * 16));
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    }
    return out;
}

base::Result<Comparison> compare_with_png(const ImageView& actual, const std::string& golden, int tolerance) {
    const Image want = TRY(read_png(golden, actual.channels));
    if (want.width != actual.width || want.height != actual.height)
        return base::Error::new_with(base::Code::InvalidParams,
                                     "size " + std::to_string(actual.width) + "x" +
                                         std::to_string(actual.height) + " differs from the golden's " +
                                         std::to_string(want.width) + "x" + std::to_string(want.height) +
                                         " (" + golden + ")");
    return compare(actual, want.view(), tolerance);
}

} // namespace quarn::testing
