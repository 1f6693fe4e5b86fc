/*
 * Checks unpad on made-up rows, then drives Writer's PNG pool through real files. Frames go in
 * through png(), worker threads write them, and finish() joins those threads, so files and errors
 * are examined only after it. The failure tests put a regular file where a folder is needed, and
 * the last test follows rows from a borrowed buffer to the decoded PNG.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/test_support/run.hpp"
#include "quarn/quarn/record/unpad.hpp"
#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/testing/png_image.hpp"
#include "quarn/quarn/tooling/frame_tag.hpp"

using namespace quarn::record;
namespace fs = std::filesystem;

namespace {

// Only names the folder and removes leftovers. Tests that write PNGs there without creating it
// rely on the writer to make it.
fs::path fresh_dir(const char* name) {
    fs::path dir = fs::path(testing::TempDir()) / name;
    fs::remove_all(dir);
    return dir;
}

// Packed RGBA with the shade in the three colour bytes and alpha at 255. Widening w first keeps
// the product out of 32-bit arithmetic.
std::vector<std::uint8_t> frame(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, shade);
    for (std::size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    return px;
}

std::string run(const std::string& command) { return base::test_support::run_shell(command).out; }

} // namespace

TEST(Unpad, TakesEachRowAtItsPaddedOffset) {
    std::vector<std::uint8_t> padded(256 * 3);
    // Each byte tells its row and column: row 1 starts at 100 and row 2 at 200. The last pixel
    // byte wanted is row 2, column 39, so 239, which still fits a byte.
    for (std::size_t i = 0; i < padded.size(); ++i)
        padded[i] = std::uint8_t(i / 256 * 100 + i % 256);
    auto out = unpad(padded, 10, 3, 256);
    ASSERT_EQ(out.size(), 120u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[39], 39);
    EXPECT_EQ(out[40], 100);
    EXPECT_EQ(out[80], 200);
    EXPECT_EQ(out[119], 239);
    // Zero rows need no data, so the empty span is accepted.
    EXPECT_TRUE(unpad({}, 10, 0, 256).empty());
    // The last row needs only its own bytes, not a whole padded row.
    EXPECT_EQ(unpad(std::span(padded).first(256 * 2 + 40), 10, 3, 256), out);
}

TEST(Writer, ThreadCounts) {
    EXPECT_EQ(png_threads(0), 2u);
    EXPECT_EQ(png_threads(1), 1u);
    EXPECT_EQ(png_threads(3), 3u);
    EXPECT_EQ(png_threads(8), 4u);
    Writer w(2, 2);
    // Stands in for a machine whose thread count is unknown, which gives two threads.
    w.set_available_parallelism(0);
    fs::path dir = fresh_dir("writer-threads");
    ASSERT_TRUE(w.png((dir / "a.png").string(), frame(2, 2, 9)).ok());
    // The pool starts with the first PNG, so the count is read after one was sent; finish drops
    // the pool and the count is 0 again.
    EXPECT_EQ(w.png_thread_count(), 2u);
    ASSERT_TRUE(w.finish().ok());
    EXPECT_EQ(w.png_thread_count(), 0u);
    fs::remove_all(dir);
}

TEST(Writer, OneHundredFramesThroughThePool) {
    fs::path dir = fresh_dir("writer-hundred");
    Writer w(64, 32);
    w.set_available_parallelism(4);
    // The calls may block while the queue is full, but none may fail or lose its frame.
    for (std::uint64_t i = 0; i < 100; ++i)
        ASSERT_TRUE(w.png((dir / frame_file_name(i)).string(), frame(64, 32, std::uint8_t(i))).ok());
    auto done = w.finish();
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_FALSE(*done); // no video
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        ++files;
        EXPECT_GT(fs::file_size(e.path()), 0u);
    }
    EXPECT_EQ(files, 100u);
    EXPECT_TRUE(fs::exists(dir / "frame_0099.png"));
    fs::remove_all(dir);
}

TEST(Writer, AFolderThatCannotBeMadeReachesTheCaller) {
    fs::path dir = fresh_dir("writer-blocked");
    fs::create_directories(dir);
    // A regular file named like a folder makes any path below it impossible to create.
    std::ofstream(dir / "file") << "in the way";
    std::string bad = (dir / "file" / "frame_0000.png").string();

    Writer one(4, 4);
    one.set_available_parallelism(1);
    ASSERT_TRUE(one.png(bad, frame(4, 4, 1)).ok()); // queued before the thread fails
    // Once the only thread has stopped, a send fails with its error.
    base::Result<void> sent;
    // Sends succeed until the only thread has recorded its error and stopped. The loop has to end
    // at the first failure, because that call closes the pool and another png() would start a new
    // one.
    for (int i = 0; i < 20 && sent.ok(); ++i)
        sent = one.png((dir / frame_file_name(std::uint64_t(i))).string(), frame(4, 4, 1));
    ASSERT_FALSE(sent.ok());
    // rfind with position 0 tests for a prefix; what follows is the system's own text, which isn't
    // pinned down here.
    EXPECT_EQ(sent.error().message.rfind(bad + ": ", 0), 0u) << sent.error().message;

    Writer pool(4, 4);
    ASSERT_TRUE(pool.png(bad, frame(4, 4, 1)).ok());
    // With the default thread count other threads may live on after the failure, so the error is
    // asked of finish rather than of a later send.
    auto done = pool.finish();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message.rfind(bad + ": ", 0), 0u) << done.error().message;
    fs::remove_all(dir);
}

TEST(Writer, EveryThirdFrameKeepsItsNumber) {
    std::vector<std::string> names;
    // Indices 2, 5, 8 and 11 are picked, and taking off the first index, 2, names them 0, 3, 6 and
    // 9. The numbers keep their gaps instead of being counted anew.
    for (std::uint64_t i = 0; i < 14; ++i)
        if (quarn::tooling::is_dumped(i, 2, 10, 3, true))
            names.push_back(frame_file_name(i - 2));
    EXPECT_EQ(names, (std::vector<std::string>{"frame_0000.png", "frame_0003.png", "frame_0006.png",
                                               "frame_0009.png"}));
    EXPECT_FALSE(quarn::tooling::is_dumped(2, 2, 10, 3, false));
    // Four digits are a minimum width, so longer numbers are not cut.
    EXPECT_EQ(frame_file_name(12345), "frame_12345.png");
}

TEST(Writer, PngsAreEightBitRgbaWithAnSrgbChunk) {
    // The shell prints the tool's path, or nothing when it isn't found.
    if (run("command -v pngcheck").empty())
        GTEST_SKIP() << "pngcheck is not installed (scripts/deps)";
    fs::path dir = fresh_dir("writer-pngcheck");
    {
        Writer w(16, 8);
        ASSERT_TRUE(w.png((dir / "f.png").string(), frame(16, 8, 200)).ok());
        ASSERT_TRUE(w.finish().ok());
    }
    std::string report = run("pngcheck -v '" + (dir / "f.png").string() + "' 2>&1");
    EXPECT_NE(report.find("16 x 8 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << report;
    EXPECT_NE(report.find("chunk sRGB"), std::string::npos) << report;
    EXPECT_NE(report.find("rendering intent = perceptual"), std::string::npos) << report;
    // The colour space is stated by the sRGB chunk alone, so neither a gamma nor a chromaticity
    // chunk may appear beside it.
    EXPECT_EQ(report.find("gAMA"), std::string::npos) << report;
    EXPECT_EQ(report.find("cHRM"), std::string::npos) << report;
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
    fs::remove_all(dir);
}

TEST(Writer, RowsStillInTheirBufferAreCopiedOutByAWriterThread) {
    // Three rows of 5 pixels, 32 bytes apart, the padding filled with a shade no pixel has.
    constexpr std::uint32_t W = 5, H = 3, STRIDE = 32;
    std::vector<std::uint8_t> buffer(STRIDE * H, 77);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            for (std::uint32_t c = 0; c < 4; ++c)
                buffer[y * STRIDE + x * 4 + c] = c == 3 ? 255 : std::uint8_t(10 * y + x);
    std::mutex m;
    std::optional<std::thread::id> released_on;
    // The deleter frees nothing, as the vector owns the bytes. It records which thread let go of
    // the last reference, under the mutex because that is meant to be another thread.
    std::shared_ptr<const void> keep(buffer.data(), [&](const void*) {
        std::lock_guard lock(m);
        released_on = std::this_thread::get_id();
    });
    // The pointer is moved in so that no reference stays behind in this function, which would keep
    // the deleter from running.
    Rows rows(std::move(keep), buffer.data(), W, H, STRIDE);
    EXPECT_EQ(rows.size(), std::size_t(W) * H * 4);
    // Touch-ups run in order on every copy out: the second sees the first's red.
    rows.touch([](std::vector<std::uint8_t>& px) { px[0] = 250; });
    rows.touch([](std::vector<std::uint8_t>& px) { px[1] = px[0] == 250 ? 1 : 2; });
    // packed() leaves the rows usable, so they can still be sent to the writer below, and the
    // touch-ups run again for that copy. The decoded PNG must therefore equal this one.
    const std::vector<std::uint8_t> here = rows.packed();
    ASSERT_EQ(here.size(), rows.size());
    EXPECT_EQ(here[0], 250);
    EXPECT_EQ(here[1], 1);
    // Packed row 1 starts at byte 20, taken from byte 32 of the buffer, where 10 * 1 + 0 = 10 was
    // stored.
    EXPECT_EQ(here[4 * W], 10); // row 1 starts at its padded offset

    fs::path dir = fresh_dir("writer-rows");
    {
        Writer w(W, H);
        ASSERT_TRUE(w.png((dir / "a.png").string(), std::move(rows)).ok());
        // Joins the writer threads, so the deleter has run before released_on is examined.
        ASSERT_TRUE(w.finish().ok());
    }
    {
        std::lock_guard lock(m);
        ASSERT_TRUE(released_on);
        EXPECT_NE(*released_on, std::this_thread::get_id()) << "copied out on the frame's thread";
    }
    auto png = quarn::testing::read_png((dir / "a.png").string(), quarn::testing::Channels::Rgba);
    ASSERT_TRUE(png.ok()) << png.error().message;
    EXPECT_EQ(png->pixels, here);

    // Owned rows move out whole, touched as well.
    Rows owned(frame(2, 1, 9));
    owned.touch([](std::vector<std::uint8_t>& px) { px[0] = 0; });
    EXPECT_EQ(std::move(owned).take(), (std::vector<std::uint8_t>{0, 9, 9, 255, 9, 9, 9, 255}));
    fs::remove_all(dir);
}
