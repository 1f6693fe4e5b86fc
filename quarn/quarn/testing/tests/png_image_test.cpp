// Pictures survive a write and a read in every channel layout, rows with gaps included, and a
// comparison counts the pixels past the tolerance and the largest difference.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "quarn/quarn/testing/png_image.hpp"

namespace {

using namespace quarn::testing;

// A file in the test's temporary folder, removed when the value goes.
struct TempFile {
    std::string path;
    explicit TempFile(const char* name)
        : path(::testing::TempDir() + "/quarn-png-image-" + std::to_string(::getpid()) + "-" + name) {}
    ~TempFile() { std::filesystem::remove(path); }
};

TEST(PngImage, PicturesSurviveAWriteAndARead) {
    TempFile file("picture.png");
    struct Case {
        Channels channels;
        std::size_t stride; // 0: rows without a gap
    };
    const Case cases[] = {{Channels::Grey, 0}, {Channels::Rgb, 0}, {Channels::Rgba, 0}, {Channels::Rgb, 11}};
    for (const Case& c : cases) {
        const std::uint32_t w = 3, h = 2;
        const std::size_t row = w * static_cast<std::size_t>(c.channels);
        const std::size_t stride = c.stride ? c.stride : row;
        std::vector<std::uint8_t> px(stride * h, 0xee);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::size_t i = 0; i < row; ++i)
                px[y * stride + i] = static_cast<std::uint8_t>(y * 97 + i * 13);
        const ImageView view{w, h, c.channels, px, c.stride};
        const std::string& path = file.path;
        ASSERT_TRUE(write_png(path, view)) << int(c.channels);
        auto back = read_png(path, c.channels);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        for (std::uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(std::vector<std::uint8_t>(view.row(y), view.row(y) + row),
                      std::vector<std::uint8_t>(back->view().row(y), back->view().row(y) + row))
                << int(c.channels) << " stride " << c.stride << " row " << y;

        // The same pixels make the same bytes, in memory as on disk.
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(png_bytes(view).value(), file);
    }
}

TEST(PngImage, ReadingConvertsToTheChannelsAsked) {
    TempFile file("grey.png");
    const std::vector<std::uint8_t> grey = {0, 128, 255, 7};
    const std::string& path = file.path;
    ASSERT_TRUE(write_png(path, {2, 2, Channels::Grey, grey}));
    auto rgba = read_png(path, Channels::Rgba);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255,
                                                       7, 7, 7, 255}));
}

TEST(PngImage, AComparisonCountsPixelsPastTheToleranceAndTheLargestDifference) {
    const std::vector<std::uint8_t> want = {10, 10, 10, 255, 10, 10, 10, 255, 10, 10, 10, 255};
    struct Case {
        std::vector<std::uint8_t> got;
        int tolerance;
        std::size_t differing;
        int largest;
        std::uint8_t first_red; // the difference picture's first pixel
    };
    const Case cases[] = {
        {want, 0, 0, 0, 0},
        {{11, 10, 10, 255, 10, 9, 10, 255, 10, 10, 10, 255}, 1, 0, 1, 16},
        {{11, 10, 10, 255, 10, 9, 10, 255, 10, 10, 10, 255}, 0, 2, 1, 16},
        // Two channels of one pixel off count once; the alpha channel counts too.
        {{13, 14, 10, 255, 10, 10, 10, 250, 10, 10, 10, 255}, 2, 2, 5, 64},
    };
    for (const Case& c : cases) {
        const auto r = compare({3, 1, Channels::Rgba, c.got}, {3, 1, Channels::Rgba, want}, c.tolerance);
        EXPECT_EQ(r.differing, c.differing) << c.tolerance;
        EXPECT_EQ(r.largest, c.largest) << c.tolerance;
        ASSERT_EQ(r.picture.size(), 12u);
        EXPECT_EQ(r.picture[0], c.first_red) << c.tolerance;
        EXPECT_EQ(r.picture[3], 255);
    }
}

TEST(PngImage, AGoldenThatIsMissingOrOfAnotherSizeIsAnError) {
    TempFile file("golden.png");
    const std::vector<std::uint8_t> px(2 * 2, 0);
    const std::string& golden = file.path;
    EXPECT_FALSE(compare_with_png({2, 2, Channels::Grey, px}, golden, 0));
    ASSERT_TRUE(write_png(golden, {2, 2, Channels::Grey, px}));
    auto same = compare_with_png({2, 2, Channels::Grey, px}, golden, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->differing, 0u);
    auto other = compare_with_png({1, 4, Channels::Grey, px}, golden, 0);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().message.find("size 1x4 differs from the golden's 2x2"), std::string::npos);
}

// A PNG chunk: its length (as declared, which a hostile file need not keep), type, data, CRC.
std::string chunk(std::string_view type, std::string_view data, std::uint32_t declared) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(declared >> shift));
    out += type;
    out += data;
    std::string both = std::string(type) + std::string(data);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(crc >> shift));
    return out;
}
std::string chunk(std::string_view type, std::string_view data) {
    return chunk(type, data, static_cast<std::uint32_t>(data.size()));
}

// A grey 8-bit header of the given size.
std::string header(std::uint32_t w, std::uint32_t h) {
    std::string ihdr;
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(static_cast<char>(v >> shift));
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
}

// Small files that claim much: each must be refused without the memory it claims. Read in a
// child process, whose peak memory the kernel reports when it ends.
TEST(PngImage, AFileIsRefusedBeforeItsClaimsTakeMemory) {
    struct Case {
        const char* name;
        std::string bytes;
        bool as_golden; // compared with a 2x2 picture instead of read alone
    };
    const std::string idat = chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    const Case cases[] = {
        {"a million by 1,100 pixels in 70 bytes", header(1000000, 1100) + idat + chunk("IEND", ""), false},
        {"a text chunk declaring 2 GiB", header(2, 2) + chunk("tEXt", "a\0b", 0x7fffffff), false},
        {"a golden claiming a million by 1,100 pixels", header(1000000, 1100) + idat + chunk("IEND", ""),
         true},
    };
    for (const auto& c : cases) {
        TempFile file("hostile.png");
        std::ofstream(file.path, std::ios::binary) << c.bytes;
        const std::vector<std::uint8_t> px(4, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool read = c.as_golden ? bool(compare_with_png({2, 2, Channels::Grey, px}, file.path, 0))
                                          : bool(read_png(file.path, Channels::Grey));
            std::_Exit(read ? 1 : 0);
        }
        int status = 0;
        rusage usage{};
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": read, or failed otherwise";
        EXPECT_LT(usage.ru_maxrss, 256 * 1024) << c.name << ": peak kilobytes";
    }
}

TEST(PngImage, WritingFewerPixelsThanTheSizeNeedsFails) {
    const std::vector<std::uint8_t> px(5, 0);
    EXPECT_FALSE(png_bytes({2, 1, Channels::Rgb, px}));
}

} // namespace
