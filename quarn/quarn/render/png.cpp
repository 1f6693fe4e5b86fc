/*
 * Writes a block of RGBA pixels to a PNG file through libpng and reports failures as results.
 * libpng signals an error by a jump, so the error callback stores the message and jumps back into
 * write_png, which frees the encoder and returns the text.
 */
#include "quarn/quarn/render/png.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace quarn::render {

namespace {

struct File {
    std::FILE* f;
    ~File() {
        if (f)
            std::fclose(f);
    }
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    // libpng requires that an error callback does not return; the message is copied before the
    // jump so that it can be reported.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

} // namespace

base::Result<void> write_png(const std::string& path, uint32_t width, uint32_t height,
                             std::span<const uint8_t> rgba) {
    // Widening to size_t first keeps the product from wrapping in 32 bits.
    if (rgba.size() < size_t(width) * height * 4)
        return base::Error::io("write_png: fewer pixels than the size needs");
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return base::Error::io(ec.message());
    }
    File file{std::fopen(path.c_str(), "wb")};
    if (!file.f)
        return base::Error::from_io_error(errno);
    std::vector<char> buffer(8192);
    std::setvbuf(file.f, buffer.data(), _IOFBF, buffer.size());

    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (!png)
        return base::Error::io("PNG encoder: out of memory");
    png_infop info = png_create_info_struct(png);
    std::vector<png_const_bytep> rows(height);
    // The rows point into the caller's pixels without a copy. They are built before setjmp, so a
    // later jump can't skip the vector's setup.
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = rgba.data() + size_t(y) * width * 4;
    // Returns 0 when first called and 1 when on_png_error jumps back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return base::Error::io("PNG encoder: " + error);
    }
    png_init_io(png, file.f);
    // Frames are written by the dozen while recording: zlib level 3 with the Sub filter
    // encodes a full UI frame several times faster than the defaults, for slightly larger
    // files.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered output can fail as late as the flush, for example on a full disk.
    if (std::fflush(file.f) != 0 || std::ferror(file.f))
        return base::Error::from_io_error(errno);
    // Closing by hand lets a failure be returned; the null then stops the destructor from closing
    // twice.
    const int closed = std::fclose(file.f);
    file.f = nullptr;
    if (closed != 0)
        return base::Error::from_io_error(errno);
    return base::ok();
}

} // namespace quarn::render
