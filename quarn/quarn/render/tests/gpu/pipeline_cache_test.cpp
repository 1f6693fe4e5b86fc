// The pipeline cache on disk with a real driver: written once, taken back by the next device,
// and a damaged or foreign file ignored and then replaced.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "base/test_support/temp_dir.hpp"
#include "harness.hpp"
#include "quarn/quarn/gpu/pipeline_cache.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace pipeline_cache_gpu_test {

using namespace harness;
using quarn::gpu::PipelineCache;

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The file is valid when cache_data_in finds data in it that belongs to the shared device's
// identity. The tests use this to tell a usable file from one that merely exists.
bool valid_for_this_device(const std::filesystem::path& p) {
    const std::string file = read(p);
    return quarn::gpu::cache_data_in(std::as_bytes(std::span(file.data(), file.size())),
                                     quarn::gpu::CacheIdentity::of(gpu().device->physical))
        .has_value();
}

TEST(PipelineCacheGpu, WrittenOnceAndTakenBackByTheNextDevice) {
    base::test_support::TempDir dir("quarn-pipeline-cache");
    // The "app" folder doesn't exist yet, so the first save has to make it.
    const auto file = dir.path / "app" / "pipelines";
    const auto& dev = *gpu().device;
    {
        // The cache lives in its own scope: it is gone before the next one opens, which can then
        // learn of earlier work only from the file.
        PipelineCache cache(dev.handle, dev.physical, file);
        EXPECT_FALSE(cache.loaded()) << "no file yet";
        ASSERT_NE(cache.handle(), VK_NULL_HANDLE);
        EXPECT_TRUE(cache.save()) << "the folder is made and the file written";
        EXPECT_FALSE(cache.save()) << "nothing new: no second write";
    }
    ASSERT_TRUE(valid_for_this_device(file));
    // The bytes are kept so that the end of the test can show that the second cache left the file
    // as it was.
    const std::string written = read(file);
    {
        PipelineCache cache(dev.handle, dev.physical, file);
        EXPECT_TRUE(cache.loaded());
        EXPECT_FALSE(cache.save()) << "the file already holds what the driver has";
    }
    EXPECT_EQ(read(file), written);
}

TEST(PipelineCacheGpu, ADamagedOrForeignFileIsIgnoredAndReplaced) {
    base::test_support::TempDir dir("quarn-pipeline-cache");
    const auto file = dir.path / "pipelines";
    const auto& dev = *gpu().device;
    {
        PipelineCache cache(dev.handle, dev.physical, file);
        ASSERT_TRUE(cache.save());
    }
    const std::string good = read(file);
    std::string foreign = good;
    foreign[24 + 8] ^= 0x01; // the driver header's vendor: another GPU's file, whole
    // The driver's data starts at byte 24, and its vendor field 8 bytes further on. Wrapping the
    // altered data again gives a well-formed file, so it has to be refused for its identity and
    // not as damaged.
    foreign =
        quarn::gpu::cache_file_bytes(std::as_bytes(std::span(foreign.data() + 24, foreign.size() - 24)));
    std::string flipped = good;
    // One bit changes in the last byte and the length stays the same, so a size check alone would
    // not notice.
    flipped.back() ^= 0x40;
    const std::array<std::pair<const char*, std::string>, 4> files = {{
        {"text", "this is not a pipeline cache"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a changed byte", flipped},
        {"another GPU's", foreign},
    }};
    // Each round overwrites what the round before saved, so every cache starts from a bad file. It
    // must still get a usable handle, and its save must write because nothing was loaded.
    for (const auto& [what, content] : files) {
        write(file, content);
        PipelineCache cache(dev.handle, dev.physical, file);
        EXPECT_FALSE(cache.loaded()) << what;
        ASSERT_NE(cache.handle(), VK_NULL_HANDLE) << what;
        EXPECT_TRUE(cache.save()) << what;
        EXPECT_TRUE(valid_for_this_device(file)) << what;
    }
}

TEST(PipelineCacheGpu, ADeviceKeepsItsPipelinesInTheNamedFile) {
    base::test_support::TempDir dir("quarn-pipeline-cache");
    const auto file = dir.path / "pipelines";
    quarn::gpu::set_pipeline_cache_file(file);
    {
        auto opened = Gpu::try_for(Gpu::instance(), nullptr, 0, false);
        // The file name is a process-wide setting, needed only while the device opens. It is
        // cleared before the assertion, which would leave the test early on failure and let later
        // devices pick up the file.
        quarn::gpu::set_pipeline_cache_file(std::nullopt);
        ASSERT_TRUE(opened.ok());
        auto device = opened.value().device;
        ASSERT_NE(device->pipeline_cache(), VK_NULL_HANDLE);
        Renderer renderer(device, quarn::gpu::Format::Rgba8Unorm);
        renderer.prepare_programs(std::array{int(RoundedRect), int(GLYPH), int(STROKE)});
        EXPECT_EQ(renderer.counters().pipelines_built, 3u);
        device->save_pipeline_cache();
        EXPECT_TRUE(valid_for_this_device(file));
    }
    // A device opened with no file named keeps nothing on disk.
    auto plain = Gpu::try_for(Gpu::instance(), nullptr, 0, false);
    ASSERT_TRUE(plain.ok());
    // With the file removed, one that exists after the next save could only have come from the
    // plain device.
    std::filesystem::remove(file);
    plain.value().device->save_pipeline_cache();
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace pipeline_cache_gpu_test
