// Opening the GPU, choosing the adapter, prewarming, offscreen rows and PNG files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "harness.hpp"
#include "quarn/quarn/gpu/pick.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/png.hpp"

namespace {

using namespace harness;
using quarn::gpu::Reason;

// Checks how an adapter is chosen from environment variables, the prewarm slot, row padding and
// PNG writing. The adapter tests set variables, capture stderr around a pick, then compare the
// reason and the printed text. The prewarm tests share one slot for the whole process, which a
// take or a discard uses up. TwiceStartsOneThread therefore has to meet the slot unused, ahead of
// the other two when they run in one process.
struct Env {
    // Held as a pointer and used again by the destructor, so the string must outlive the object;
    // the callers pass literals.
    const char* name;
    Env(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~Env() { unsetenv(name); }
};

TEST(Pick, AdapterNameAndPower) {
    auto api = Gpu::instance();
    struct Case {
        const char* adapter; // null: unset
        const char* power;
        Reason reason;
        bool no_match_line;
    };
    // LLVMPIPE matches a device that the log prints in lower case, so case is ignored. A name
    // without a match falls through to the power variable, and an unknown power word counts as
    // unset.
    const Case cases[] = {
        {"", nullptr, Reason::Name, false},
        {"LLVMPIPE", nullptr, Reason::Name, false},
        {"no such adapter", nullptr, Reason::LowestPower, true},
        {"no such adapter", "high", Reason::Power, true},
        {nullptr, "low", Reason::Power, false},
        {nullptr, "sideways", Reason::LowestPower, false},
        {nullptr, nullptr, Reason::LowestPower, false},
    };
    for (const auto& c : cases) {
        if (c.adapter)
            setenv(quarn::gpu::ADAPTER_VAR, c.adapter, 1);
        if (c.power)
            setenv(quarn::gpu::POWER_VAR, c.power, 1);
        testing::internal::CaptureStderr();
        auto pick = quarn::gpu::pick(*api);
        const std::string err = testing::internal::GetCapturedStderr();
        // Unset before the ASSERT, which leaves the test on failure, so no case hands its
        // variables to the next one or to another test.
        unsetenv(quarn::gpu::ADAPTER_VAR);
        unsetenv(quarn::gpu::POWER_VAR);
        ASSERT_TRUE(pick.ok());
        EXPECT_EQ(pick.value().reason, c.reason)
            << (c.adapter ? c.adapter : "-") << " " << (c.power ? c.power : "-");
        const bool line =
            err.find("quarn: no GPU adapter matches QUARN_GPU_ADAPTER=no such adapter; choosing as "
                     "usual\n") != std::string::npos;
        // Compared in both directions: the line must also be absent when a name matched or none
        // was given.
        EXPECT_EQ(line, c.no_match_line) << err;
    }
}

TEST(Pick, LogLineOncePerProcess) {
    Env log("QUARN_GPU_LOG", "1");
    auto api = Gpu::instance();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(quarn::gpu::pick(*api).ok());
    ASSERT_TRUE(quarn::gpu::pick(*api).ok());
    const std::string err = testing::internal::GetCapturedStderr();
    // Position 0 means nothing was printed before the line; the search from position 1 below would
    // then find a second one.
    EXPECT_EQ(err.find("quarn: GPU "), 0u) << err;
    EXPECT_NE(err.find("(Vulkan, Cpu, llvmpipe): lowest power\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("quarn: GPU ", 1), std::string::npos) << "printed twice: " << err;
}

TEST(Pick, QuietWithoutTheLogVariable) {
    // The value counts, not just the variable's presence: "0" must be as quiet as unset.
    Env log("QUARN_GPU_LOG", "0");
    auto api = Gpu::instance();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(quarn::gpu::pick(*api).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Prewarm, TwiceStartsOneThread) {
    quarn::render::prewarm_gpu();
    quarn::render::prewarm_gpu();
    // Taken straight after the start and expected to hold a value, so take has to wait for the
    // thread to finish.
    auto warm = quarn::render::prewarm::take();
    EXPECT_EQ(quarn::render::prewarm::threads_started(), 1);
    ASSERT_TRUE(warm.has_value());
    // The window's format, with the programs of a first frame already built.
    EXPECT_EQ(warm->renderer->format(), quarn::gpu::Format::Bgra8Srgb);
    EXPECT_EQ(warm->renderer->counters().pipelines_built, 5u);
    EXPECT_FALSE(quarn::render::prewarm::take().has_value()) << "a second take";

    // Kept for the window that took its GPU: only a drawer on that device gets it, once.
    const auto* renderer = warm->renderer.get();
    // The raw pointer was saved above because this move empties warm->renderer; it is compared by
    // identity only. The refused take on another device must leave the renderer in place for the
    // next line.
    quarn::render::prewarm::keep_renderer(warm->gpu.device, std::move(warm->renderer));
    EXPECT_EQ(quarn::render::prewarm::take_renderer(gpu().device), nullptr) << "another device";
    EXPECT_EQ(quarn::render::prewarm::take_renderer(warm->gpu.device).get(), renderer);
    EXPECT_EQ(quarn::render::prewarm::take_renderer(warm->gpu.device), nullptr) << "a second take";
    quarn::render::prewarm_gpu();
    EXPECT_EQ(quarn::render::prewarm::threads_started(), 1) << "the slot never starts again";
}

TEST(Prewarm, TakeWithoutPrewarm) {
    // The count covers the whole process, so it is compared with its value on entry and not with
    // 0.
    const int started = quarn::render::prewarm::threads_started();
    EXPECT_FALSE(quarn::render::prewarm::take().has_value());
    quarn::render::prewarm_gpu();
    EXPECT_EQ(quarn::render::prewarm::threads_started(), started) << "take finished the slot";
}

TEST(Prewarm, DiscardDropsItAndEndsItsThread) {
    quarn::render::prewarm_gpu();
    quarn::render::discard_prewarm();
    // Nothing of the prewarm runs on once the discard returns: the process may exit.
    EXPECT_EQ(quarn::render::prewarm::live_threads(), 0);
    EXPECT_FALSE(quarn::render::prewarm::take().has_value());
}

TEST(Offscreen, PaddedRows) {
    using quarn::gpu::Format;
    struct Case {
        uint32_t width;
        Format format;
        uint32_t row;
    };
    // Rows round up to a multiple of 256 bytes: 100 × 4 = 400 gives 512, 100 × 16 = 1600 gives
    // 1792, and 64 × 4 = 256 is already exact.
    const Case cases[] = {{100, Format::Rgba8Srgb, 512},
                          {64, Format::Rgba8Unorm, 256},
                          {100, Format::Rgba32Float, 1792},
                          {1, Format::Bgra8Unorm, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(Offscreen::with_format(gpu().device, c.width, 2, c.format).padded_row, c.row) << c.width;
}

TEST(WritePng, CreatesMissingParents) {
    // The process id keeps runs side by side out of each other's folder, and the removal clears
    // what an earlier run left.
    const auto dir = std::filesystem::temp_directory_path() / ("quarn-png-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const auto path = dir / "a" / "b" / "frame.png";
    const std::vector<uint8_t> px(3 * 2 * 4, 200);
    ASSERT_TRUE(write_png(path.string(), 3, 2, px).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // A PNG signature alone is 8 bytes, so the file must hold more than that.
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    EXPECT_FALSE(write_png((dir / "a" / "b" / "frame.png" / "x.png").string(), 3, 2, px).ok())
        << "a file in the way of a folder is an error";
    std::filesystem::remove_all(dir);
}

} // namespace
