#include "quarn/quarn/testing/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// A file the tests read is a picture of a window or a glyph: far below these. Above them a
// damaged or hostile file is refused before its pixels take memory.
constexpr png_uint_32 MAX_SIDE = 16384;
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{1} << 25;
// Ancillary chunks (text, profiles) are read into memory whole: each is held to this size,
// and their number to the cache limit.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 4 << 20;
constexpr png_uint_32 MAX_ANCILLARY_CHUNKS = 256;

struct Reading {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string error;

    ~Reading() {
        if (png)
            png_destroy_read_struct(&png, &info, nullptr);
        if (file)
            std::fclose(file);
    }
};

// Reads the header and sets the conversion to 8-bit `channels`; false with `r.error` set.
// Only trivially destroyed values live here: libpng leaves through longjmp.
bool read_header(Reading& r, Channels channels, int* passes) {
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_user_limits(r.png, MAX_SIDE, MAX_SIDE);
    png_set_chunk_malloc_max(r.png, MAX_CHUNK_BYTES);
    png_set_chunk_cache_max(r.png, MAX_ANCILLARY_CHUNKS);
    // libpng only warns about a chunk past the limit, and then reads it whole anyway.
    png_set_benign_errors(r.png, 0);
    png_init_io(r.png, r.file);
    png_read_info(r.png, r.info);
    const int type = png_get_color_type(r.png, r.info);
    const bool colour = type & PNG_COLOR_MASK_COLOR;
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    png_set_expand(r.png); // palettes, grey below 8 bits and transparency chunks to plain samples
    png_set_strip_16(r.png);
    if (colour && channels == Channels::Grey)
        png_set_rgb_to_gray(r.png, PNG_ERROR_ACTION_NONE, -1, -1);
    if (!colour && channels != Channels::Grey)
        png_set_gray_to_rgb(r.png);
    if (alpha && channels != Channels::Rgba)
        png_set_strip_alpha(r.png);
    if (!alpha && channels == Channels::Rgba)
        png_set_add_alpha(r.png, 0xff, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

// Decodes the rows into `image`, whose size is set: row by row as the data comes, so a file
// that claims more rows than it holds takes no more memory than it delivers.
bool read_rows(Reading& r, int passes, Image& image) {
    const std::size_t row = image.view().row_bytes();
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    if (passes > 1) { // interlaced: every pass visits every row
        image.pixels.resize(row * image.height);
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < image.height; ++y)
                png_read_row(r.png, image.pixels.data() + y * row, nullptr);
    } else {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            image.pixels.resize((y + 1) * row);
            png_read_row(r.png, image.pixels.data() + y * row, nullptr);
        }
    }
    png_read_end(r.png, nullptr);
    return true;
}

// Reads the PNG file; with `expected`, a file of another size is refused once its header is read.
base::Result<Image> read(const std::string& path, Channels channels, const ImageView* expected) {
    Reading r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file)
        return base::Error::io("can't read " + path + ": " + std::strerror(errno));
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, on_png_error, on_png_warning);
    if (!r.png || !(r.info = png_create_info_struct(r.png)))
        return base::Error::io("can't read " + path + ": out of memory");
    int passes = 1;
    if (!read_header(r, channels, &passes))
        return base::Error::io("can't read " + path + ": " + r.error);
    Image image;
    image.width = png_get_image_width(r.png, r.info);
    image.height = png_get_image_height(r.png, r.info);
    image.channels = channels;
    if (expected && (image.width != expected->width || image.height != expected->height))
        return base::Error::new_with(base::Code::InvalidParams,
                                     "size " + std::to_string(expected->width) + "x" +
                                         std::to_string(expected->height) + " differs from the golden's " +
                                         std::to_string(image.width) + "x" + std::to_string(image.height) +
                                         " (" + path + ")");
    if (std::uint64_t{image.width} * image.height > MAX_PIXELS)
        return base::Error::io("can't read " + path + ": " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + " is more pixels than a test picture holds");
    if (png_get_rowbytes(r.png, r.info) != image.view().row_bytes())
        return base::Error::io("can't read " + path + ": unexpected sample layout");
    if (!read_rows(r, passes, image))
        return base::Error::io("can't read " + path + ": " + r.error);
    return image;
}

} // namespace

base::Result<Image> read_png(const std::string& path, Channels channels) {
    return read(path, channels, nullptr);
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
    const Image want = TRY(read(golden, actual.channels, &actual));
    return compare(actual, want.view(), tolerance);
}

} // namespace quarn::testing
