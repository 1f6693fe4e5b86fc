/*
 * Writes pixels held in memory to a PNG file through libpng, one row at a time.
 */
#pragma once
// The probes' PNG output: 8-bit grey (1 channel) or RGB (3 channels) rows.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quarn::text::probe {

// Any channel count other than 1 is written as RGB, so px then needs 3 bytes per pixel.
inline bool write_png(const char* path, std::uint32_t w, std::uint32_t h, int channels,
                      const std::uint8_t* px, std::size_t stride) {
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // stride is in bytes and may exceed the row's pixel data.
    for (std::uint32_t y = 0; y < h; ++y)
        png_write_row(png, const_cast<std::uint8_t*>(px + y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a failed flush gives false.
    return std::fclose(f) == 0;
}

} // namespace quarn::text::probe
