/*
 * Tests reading an image size out of a TIFF header, and turning a whole TIFF into a PNG. The size
 * tests build small files by hand, with a header and one directory but no pixels, which allows
 * broken values that a real writer wouldn't produce. The conversion test has libtiff write a real
 * file, reads it back into memory and checks the resulting PNG with the same header check the
 * clipboard uses for other PNGs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "quarn/quarn/clipboard/tiff.hpp"

namespace quarn::clipboard {
namespace {

// A header in the given byte order and one directory of (tag, type, count, value) entries.
std::vector<std::uint8_t> tiff_head(bool big, std::vector<std::array<std::uint32_t, 4>> entries) {
    // The layout is fixed: 8 bytes of header, a 2-byte entry count, 12 bytes for each entry and 4
    // bytes to end. The tests further down patch single bytes by these positions.
    std::vector<std::uint8_t> b;
    auto u16 = [&](std::uint32_t v) {
        if (big)
            b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    auto u32 = [&](std::uint32_t v) {
        if (big)
            b.insert(b.end(),
                     {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            b.insert(b.end(),
                     {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    };
    // The two letters tell a reader the byte order, so they have to agree with what u16 and u32
    // write after them.
    b.push_back(big ? 'M' : 'I');
    b.push_back(big ? 'M' : 'I');
    u16(42);
    // The directory's offset: it starts right behind the 8 header bytes.
    u32(8);
    u16(std::uint32_t(entries.size()));
    for (const auto& [tag, type, count, value] : entries) {
        u16(tag);
        u16(type);
        u32(count);
        // A short sits in the first two of the four value bytes.
        if (type == 3) {
            u16(value);
            u16(0);
        } else if (type == 1) {
            // A single byte sits in the first of the four value bytes in both byte orders.
            b.insert(b.end(), {std::uint8_t(value), 0, 0, 0});
        } else {
            u32(value);
        }
    }
    // Zero as the offset of the next directory ends the chain.
    u32(0);
    return b;
}

TEST(TiffSize, TheHeaderScanReadsTheFirstDirectoryInEitherByteOrder) {
    // Tags 256 and 257 are width and height, and types 1, 3 and 4 are byte, short and long. The
    // width of 70000 doesn't fit in 16 bits, so that case fails if longs are read as shorts. 8192
    // x 8193 is in truth one row over the limit, 8,192 pixels.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<PngSize> size;
    } cases[] = {
        {"little, shorts", tiff_head(false, {{256, 3, 1, 640}, {257, 3, 1, 480}}), PngSize{640, 480}},
        {"big, longs", tiff_head(true, {{256, 4, 1, 70000}, {257, 4, 1, 3}}), PngSize{70000, 3}},
        {"bytes", tiff_head(false, {{256, 1, 1, 7}, {257, 1, 1, 9}}), PngSize{7, 9}},
        {"a later entry wins", tiff_head(false, {{256, 3, 1, 5}, {257, 3, 1, 5}, {256, 3, 1, 6}}),
         PngSize{6, 5}},
        {"exactly 67,108,864 pixels", tiff_head(false, {{256, 4, 1, 8192}, {257, 4, 1, 8192}}),
         PngSize{8192, 8192}},
        {"one pixel more is refused unread", tiff_head(false, {{256, 4, 1, 8192}, {257, 4, 1, 8193}}),
         std::nullopt},
        {"no height", tiff_head(false, {{256, 3, 1, 5}}), std::nullopt},
        {"a zero side", tiff_head(false, {{256, 3, 1, 0}, {257, 3, 1, 5}}), std::nullopt},
        {"a side with two values", tiff_head(false, {{256, 3, 2, 5}, {257, 3, 1, 5}}), std::nullopt},
        {"a rational side", tiff_head(false, {{256, 5, 1, 5}, {257, 3, 1, 5}}), std::nullopt},
        {"not a TIFF", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, std::nullopt},
        {"too short", {'I', 'I', 42, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tiff_size(c.bytes), c.size) << c.name;
    // A directory whose entry count runs past the data reads only the entries there.
    auto cut = tiff_head(false, {{256, 3, 1, 4}, {257, 3, 1, 4}});
    // The low byte of the entry count in little-endian order: the count goes from 2 to 255, while
    // two entries are there.
    cut[8] = 0xff;
    EXPECT_EQ(tiff_size(cut), (PngSize{4, 4}));
    auto gone = tiff_head(false, {});
    // The offset goes from 8 to 240 in a buffer of 14 bytes.
    gone[4] = 0xf0; // the directory's offset past the end
    EXPECT_EQ(tiff_size(gone), std::nullopt);
}

TEST(TiffToPng, ARealImageBecomesAPngOfItsSize) {
    // Two RGB pixels written by the library itself: red, then blue.
    const std::string path = ::testing::TempDir() + "/two.tiff";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::uint8_t row[] = {255, 0, 0, 0, 0, 255};
    ASSERT_EQ(TIFFWriteScanline(t, row, 0, 0), 1);
    // Closing writes the directory to the file, so this has to come before the file is read back.
    TIFFClose(t);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // Room enough for this tiny image. The vector is then shrunk to the bytes actually read.
    std::vector<std::uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::remove(path.c_str());

    const auto png = tiff_to_png(bytes);
    ASSERT_TRUE(png);
    // The reported size and the one in the PNG's own header must agree.
    EXPECT_EQ(png->size, (PngSize{2, 1}));
    EXPECT_EQ(check_png(png->bytes), (PngSize{2, 1}));
    // The header alone: its directory lies past the data, so nothing is decoded.
    EXPECT_FALSE(tiff_to_png(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8)));
}

} // namespace
} // namespace quarn::clipboard
