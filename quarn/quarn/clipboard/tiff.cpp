/*
 * Checks a TIFF's size by hand before libtiff sees it, then decodes the first image to RGBA and
 * writes it out as a PNG. The scan in tiff_size reads just the byte order, the magic number and
 * the first directory, so bad or oversized input is refused at little cost. tiff_to_png then hands
 * libtiff a set of callbacks that share one Memory cursor, and insists that libtiff reports the
 * size the scan found.
 */
#include "quarn/quarn/clipboard/tiff.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <png.h>
#include <tiffio.h>

namespace quarn::clipboard {

namespace {

constexpr std::size_t MAX_ENTRIES = 4096;

// The handle libtiff passes back to the callbacks. It borrows the bytes and keeps the read
// position, so both it and the buffer must outlive the open TIFF.
struct Memory {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
};

tsize_t read_memory(thandle_t h, tdata_t out, tsize_t n) {
    auto* m = static_cast<Memory*>(h);
    // Seeking doesn't check its target, so the position may lie past the end; without this test
    // the unsigned subtraction below would wrap.
    if (n < 0 || m->at >= m->bytes.size())
        return 0;
    const auto count = std::min<std::uint64_t>(std::uint64_t(n), m->bytes.size() - m->at);
    std::memcpy(out, m->bytes.data() + m->at, count);
    m->at += count;
    return tsize_t(count);
}
tsize_t write_nothing(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seek_memory(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    // The offset is unsigned, so a backward seek arrives as a huge number and the addition wraps
    // to the right place: base 100 plus 2^64 - 10 gives 90.
    const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
    m->at = base + off;
    return m->at;
}
int close_nothing(thandle_t) { return 0; }
toff_t size_of(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
int map_nothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_nothing(thandle_t, tdata_t, toff_t) {}

} // namespace

std::optional<PngSize> tiff_size(std::span<const std::uint8_t> b) {
    if (b.size() < 8 || b.size() > MAX_TIFF_BYTES)
        return std::nullopt;
    bool big;
    if (b[0] == 'I' && b[1] == 'I')
        big = false;
    else if (b[0] == 'M' && b[1] == 'M')
        big = true;
    else
        return std::nullopt;
    // Neither reader checks bounds, so callers must first make sure that the two or four bytes
    // exist.
    auto u16 = [&](std::size_t at) {
        return big ? std::uint32_t(b[at] << 8 | b[at + 1]) : std::uint32_t(b[at + 1] << 8 | b[at]);
    };
    auto u32 = [&](std::size_t at) {
        return big ? std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
                         std::uint32_t(b[at + 2]) << 8 | b[at + 3]
                   : std::uint32_t(b[at + 3]) << 24 | std::uint32_t(b[at + 2]) << 16 |
                         std::uint32_t(b[at + 1]) << 8 | b[at];
    };
    if (u16(2) != 42)
        return std::nullopt;
    const std::uint64_t ifd = u32(4);
    // The sum is done in 64 bits, so an offset near 2^32 can't wrap and pass.
    if (ifd + 2 > b.size())
        return std::nullopt;
    // The declared count is cut to the whole 12-byte entries that fit: 100 bytes with the
    // directory at 8 leave 90, so at most 7.
    const std::size_t entries =
        std::min<std::size_t>({u16(std::size_t(ifd)), MAX_ENTRIES, (b.size() - ifd - 2) / 12});
    std::uint32_t width = 0, height = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t e = std::size_t(ifd) + 2 + i * 12;
        const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        if ((tag != 256 && tag != 257) || count != 1)
            continue;
        // The value sits at the start of the entry's last four bytes, in the file's order.
        std::uint32_t v;
        if (type == 1)
            v = b[e + 8];
        else if (type == 3)
            v = u16(e + 8);
        else if (type == 4)
            v = u32(e + 8);
        else
            continue;
        (tag == 256 ? width : height) = v;
    }
    // The product needs 64 bits: 65536 by 65536 would wrap to 0 in 32 and pass the limit.
    if (width == 0 || height == 0 || std::uint64_t(width) * height > MAX_IMAGE_PIXELS)
        return std::nullopt;
    return PngSize{width, height};
}

std::optional<Png> tiff_to_png(std::span<const std::uint8_t> bytes) {
    const std::optional<PngSize> size = tiff_size(bytes);
    if (!size)
        return std::nullopt;
    // The library prints its complaints by default; a broken image here is only left out.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    Memory m{bytes};
    TIFF* tif = TIFFClientOpen("clipboard", "rm", &m, read_memory, write_nothing, seek_memory, close_nothing,
                               size_of, map_nothing, unmap_nothing);
    if (!tif)
        return std::nullopt;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::optional<Png> out;
    // The pixel limit was applied to the scanned size, so a different size from libtiff must not
    // reach the allocation below.
    if (w == size->width && h == size->height) {
        std::vector<std::uint32_t> raster(std::size_t(w) * h);
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            std::vector<std::uint8_t> rgba(raster.size() * 4);
            // The raster packs a pixel into a 32-bit word; the getters pick out channels by value,
            // so the result doesn't depend on the machine's byte order.
            for (std::size_t i = 0; i < raster.size(); ++i) {
                rgba[i * 4] = std::uint8_t(TIFFGetR(raster[i]));
                rgba[i * 4 + 1] = std::uint8_t(TIFFGetG(raster[i]));
                rgba[i * 4 + 2] = std::uint8_t(TIFFGetB(raster[i]));
                rgba[i * 4 + 3] = std::uint8_t(TIFFGetA(raster[i]));
            }
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            image.width = w;
            image.height = h;
            image.format = PNG_FORMAT_RGBA;
            png_alloc_size_t n = 0;
            // With no buffer this call just puts the needed size in n, which is checked before the
            // second call writes into a vector of that length.
            if (png_image_write_to_memory(&image, nullptr, &n, 0, rgba.data(), 0, nullptr) &&
                n <= MAX_IMAGE_BYTES) {
                std::vector<std::uint8_t> png(n);
                if (png_image_write_to_memory(&image, png.data(), &n, 0, rgba.data(), 0, nullptr)) {
                    png.resize(n);
                    if (auto checked = check_png(png))
                        out = Png{std::move(png), *checked};
                }
            }
        }
    }
    // No branch above returns early, so the handle is closed whether or not a PNG came out.
    TIFFClose(tif);
    return out;
}

} // namespace quarn::clipboard
