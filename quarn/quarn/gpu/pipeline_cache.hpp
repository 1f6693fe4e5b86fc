#pragma once
// Compiled pipelines kept on disk between runs, so a driver that caches its shader compiles
// hands them back at the next start instead of compiling again.
//
// The file is the driver's pipeline-cache data behind a header of ours: a magic, the length
// and a hash of the data, so a truncated or damaged file is recognised before the driver sees
// it. The driver's own header must then name this device (vendor, device and cache UUID): a
// file from another GPU or driver version is ignored, and replaced at the next save.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vulkan/vulkan.h>

namespace quarn::gpu {

// What a driver's cache data must name to be taken by a device.
struct CacheIdentity {
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::array<std::uint8_t, VK_UUID_SIZE> uuid{};

    static CacheIdentity of(VkPhysicalDevice physical);
};

// The driver's data held in `file` when the file is whole and was written for `identity`.
std::optional<std::span<const std::byte>> cache_data_in(std::span<const std::byte> file,
                                                        const CacheIdentity& identity);
// The file that holds the driver's `data`.
std::string cache_file_bytes(std::span<const std::byte> data);

// The file the devices opened from now on keep their pipeline cache in; none: no cache on disk.
// A program sets it before its GPU opens.
void set_pipeline_cache_file(std::optional<std::filesystem::path> file);
std::optional<std::filesystem::path> pipeline_cache_file();

// Where a program named `app_id` keeps its pipeline cache: under $XDG_CACHE_HOME (when
// absolute) or ~/.cache, in a folder of its name. None without either.
std::optional<std::filesystem::path> default_pipeline_cache_file(std::string_view app_id);

// One device's cache: loaded from the file when it opens, written back when it has grown.
class PipelineCache {
  public:
    PipelineCache(VkDevice device, VkPhysicalDevice physical, std::optional<std::filesystem::path> file);
    ~PipelineCache();
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    VkPipelineCache handle() const { return cache_; }
    // Whether the file's data was taken when the cache was made.
    bool loaded() const { return loaded_; }
    // Writes the cache to its file when the driver's data differs from what the file holds.
    // Returns whether it wrote.
    bool save();

  private:
    VkDevice device_;
    VkPipelineCache cache_ = VK_NULL_HANDLE;
    std::optional<std::filesystem::path> file_;
    std::mutex mutex_;
    std::uint64_t saved_hash_ = 0; // of the data the file holds; 0: nothing known
    bool loaded_ = false;
};

} // namespace quarn::gpu
