#pragma once
// The thin Vulkan layer: an instance, one device with one graphics queue, buffers,
// textures and command encoders, with "map on submit" done by fences. Only .cpp files of
// the GPU modules include this header.

#include <vulkan/vulkan.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "quarn/quarn/gpu/format.hpp"
#include "quarn/staging/device.hpp"

namespace quarn::gpu {

VkFormat vk_format(Format format);

// One Vulkan instance; with validation on, any warning or error stops the program.
class Instance {
  public:
    // Whether the instance can make window surfaces (the loader offers the X11 surface
    // extensions).
    bool surfaces = false;
    ~Instance();
    static std::shared_ptr<Instance> create(bool validation);
    VkInstance handle = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
};

class Buffer final : public quarn_staging::Target {
  public:
    ~Buffer() override;
    VkDevice device = VK_NULL_HANDLE;
    VkBuffer handle = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;
    void* mapped = nullptr; // host-visible buffers stay mapped
};

class Texture final : public quarn_staging::Texture {
  public:
    ~Texture() override;
    uint32_t width() const override { return w; }
    quarn_staging::TexelFormat format() const override { return texel_format(fmt); }
    VkDevice device = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t w = 0, h = 0;
    Format fmt = Format::Rgba8Unorm;
    bool borrowed = false; // a swapchain's image: only the view is ours
};

// Timestamp queries: passes write them, a later submission copies them out.
class QuerySet {
  public:
    ~QuerySet();
    VkDevice device = VK_NULL_HANDLE;
    VkQueryPool handle = VK_NULL_HANDLE;
    uint32_t count = 0;
};

class Device;
class PipelineCache;

// A command buffer being recorded. Everything its commands touch is kept alive until the
// GPU has run it; map requests complete then, or are dropped (lost) with an unsubmitted one.
class Encoder final : public quarn_staging::Encoder {
  public:
    ~Encoder() override;
    void copy_buffer(quarn_staging::ChunkBuffer& src, uint64_t src_offset,
                     const std::shared_ptr<quarn_staging::Target>& dst, uint64_t dst_offset,
                     uint64_t size) override;
    void copy_rows(quarn_staging::ChunkBuffer& src, uint64_t src_offset, uint32_t bytes_per_row,
                   uint32_t rows, const std::shared_ptr<quarn_staging::Texture>& dst, uint32_t y) override;
    void map_on_submit(quarn_staging::ChunkBuffer& buffer,
                       std::unique_ptr<quarn_staging::MapDone> done) override;

    // Makes earlier transfers visible to later commands (and the other way round).
    void barrier();
    // Begins rendering into `target` (cleared to `clear` unless null: kept), with the
    // viewport and scissor covering it; end_pass ends it.
    void begin_pass(const std::shared_ptr<Texture>& target, const float* clear);
    void end_pass();
    void keep(std::shared_ptr<const void> object) { alive.push_back(std::move(object)); }

    // Timestamps. Queries are reset before a pass writes them again. The next begin_pass
    // writes `query` as it starts, whichever pass that is; write_timestamp marks the moment
    // everything recorded before it is done.
    void reset_queries(const std::shared_ptr<QuerySet>& set, uint32_t first, uint32_t count);
    void time_next_pass(const std::shared_ptr<QuerySet>& set, uint32_t query);
    void write_timestamp(const std::shared_ptr<QuerySet>& set, uint32_t query);
    // Copies queries [first, first + count) into `dst` at `offset`, 8 bytes each; a query
    // that no pass wrote reads as 0.
    void resolve_queries(const std::shared_ptr<QuerySet>& set, uint32_t first, uint32_t count,
                         const std::shared_ptr<Buffer>& dst, uint64_t offset);
    void copy(const std::shared_ptr<Buffer>& src, uint64_t src_offset, const std::shared_ptr<Buffer>& dst,
              uint64_t dst_offset, uint64_t size);
    // Hands `read` the bytes of a host-visible buffer once the GPU has finished this
    // submission (on the thread that polls the device), or no bytes when the encoder is
    // dropped unsubmitted: a reader always hears back.
    void read_after(const std::shared_ptr<Buffer>& buffer,
                    std::function<void(std::span<const std::byte>)> read);

    Device* device = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE; // this encoder's own, so threads never share one
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    // A swapchain frame: the submission waits for the image and signals that it was drawn.
    VkSemaphore wait_semaphore = VK_NULL_HANDLE;
    VkSemaphore signal_semaphore = VK_NULL_HANDLE;
    // Run once the GPU has finished the submission.
    std::vector<std::function<void()>> on_done;
    std::vector<std::unique_ptr<quarn_staging::MapDone>> maps;
    std::vector<std::shared_ptr<const void>> alive;
    std::vector<std::function<void(std::span<const std::byte>)>> reads;
    std::vector<std::shared_ptr<Buffer>> read_buffers;
    bool transfers = false; // copies recorded since the last barrier
    uint32_t passes = 0;    // begun so far
    // Each timestamp written: its query and the passes begun before it.
    std::vector<std::pair<uint32_t, uint32_t>> timestamps;

  private:
    std::shared_ptr<QuerySet> next_pass_set_;
    uint32_t next_pass_query_ = 0;
};

struct AdapterInfo {
    std::string name;
    std::string driver;
    VkPhysicalDeviceType type;
};

class Device final : public quarn_staging::Device, public std::enable_shared_from_this<Device> {
  public:
    ~Device() override;

    std::unique_ptr<quarn_staging::ChunkBuffer> create_chunk(uint64_t size) override;
    std::unique_ptr<quarn_staging::Encoder> create_encoder(std::string_view label) override;
    void submit(std::unique_ptr<quarn_staging::Encoder> encoder) override;

    std::shared_ptr<Buffer> create_buffer(uint64_t size, VkBufferUsageFlags usage, bool host_visible);
    std::shared_ptr<Texture> create_texture(uint32_t w, uint32_t h, Format format, VkImageUsageFlags usage);
    std::unique_ptr<Encoder> encoder();
    void submit_encoder(std::unique_ptr<Encoder> encoder);
    enum class Poll { Idle, Busy, Lost };
    // Completes the work the GPU has finished, running its closures and reads on this
    // thread; with `wait`, waits for all of it first. Says whether submissions are still in
    // flight, or that the device was lost.
    Poll poll(bool wait);
    // `count` timestamp queries, or none when the queue can't write timestamps.
    std::shared_ptr<QuerySet> create_timestamp_queries(uint32_t count);
    // Nanoseconds per timestamp tick.
    double timestamp_period() const { return double(limits.timestampPeriod); }
    // Presents on the device's queue, under its lock.
    VkResult present(const VkPresentInfoKHR& info);
    // Waits until the queue is idle, under its lock.
    void wait_idle();
    // The cache pipelines are built through (none when the driver gave none), kept in the
    // file `set_pipeline_cache_file` named when the device opened.
    VkPipelineCache pipeline_cache() const;
    // Writes the cache to its file when it has grown since it was read or last written.
    void save_pipeline_cache();

    std::shared_ptr<Instance> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice handle = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkPhysicalDeviceLimits limits{};
    AdapterInfo adapter;
    bool swapchain = false; // VK_KHR_swapchain is enabled
    // VK_KHR_incremental_present is enabled: a present may say which pixels changed.
    bool incremental_present = false;
    bool timestamps = false; // the queue writes timestamps

  private:
    friend std::shared_ptr<Device> open_device(std::shared_ptr<Instance>, VkPhysicalDevice, std::string*);
    friend class Encoder;
    VkDeviceMemory allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags);
    struct InFlight {
        VkFence fence;
        std::unique_ptr<Encoder> encoder;
    };
    std::unique_ptr<PipelineCache> pipelines_;
    // Gives the encoder's command pool back, reset, for the next encoder.
    void recycle(Encoder& encoder);
    std::mutex mutex_; // the queue, the spare pools and the in-flight list
    std::vector<std::pair<VkCommandPool, VkCommandBuffer>> spare_;
    std::vector<InFlight> in_flight_;
    VkPhysicalDeviceMemoryProperties memory_{};
};

std::vector<VkPhysicalDevice> adapters(const Instance& instance);
AdapterInfo adapter_info(VkPhysicalDevice physical);
// Opens the device, or says what the adapter lacks.
std::shared_ptr<Device> open_device(std::shared_ptr<Instance> instance, VkPhysicalDevice physical,
                                    std::string* error);

} // namespace quarn::gpu
