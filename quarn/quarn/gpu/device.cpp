/*
 * Wraps Vulkan instances, devices, memory and command submission, for drawing and for staging
 * uploads. `Instance::create` and `open_device` set up the device, which then hands out buffers,
 * textures and encoders. An encoder records commands, its `transfers` flag noting writes that
 * still need a barrier, and `submit_encoder` sends it off with a fence and puts it on the
 * in-flight list. `poll` later finds the signalled fences, recycles the command pools and runs the
 * queued completions. One mutex is shared by submits, presents, the in-flight list and the spare
 * pools, while completions run outside it.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "base/check.hpp"
#include "quarn/quarn/gpu/pipeline_cache.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::gpu {

VkFormat vk_format(Format f) {
    switch (f) {
    case Format::Rgba8Unorm:
        return VK_FORMAT_R8G8B8A8_UNORM;
    case Format::Rgba8Srgb:
        return VK_FORMAT_R8G8B8A8_SRGB;
    case Format::Bgra8Unorm:
        return VK_FORMAT_B8G8R8A8_UNORM;
    case Format::Bgra8Srgb:
        return VK_FORMAT_B8G8R8A8_SRGB;
    case Format::R8Unorm:
        return VK_FORMAT_R8_UNORM;
    case Format::Rgba32Float:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    case Format::Rgba16Float:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    case Format::Rg8Unorm:
        return VK_FORMAT_R8G8_UNORM;
    }
    // Reached just for a value outside the enumerators; with no default case, compilers can warn
    // when a new format is not handled.
    return VK_FORMAT_UNDEFINED;
}

namespace {

// The messenger asks for warnings as well as errors, so either one ends the process. The flush
// comes first because abort need not write out buffered output.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    std::fprintf(stderr, "quarn: validation: %s\n", data->pMessage);
    std::fflush(stderr);
    std::abort();
}

// Anything but VK_SUCCESS fails, including positive codes such as VK_INCOMPLETE, so calls where
// those are acceptable must test the result themselves.
void check(VkResult r, const char* what) { KESTRIN_ASSERT(r == VK_SUCCESS, what); }

// A staging chunk: persistently mapped host memory, "unmapped" while the GPU owns it.
class Chunk final : public quarn_staging::ChunkBuffer {
  public:
    explicit Chunk(std::shared_ptr<Buffer> b) : buffer(std::move(b)) {}
    std::span<std::byte> mapped() override {
        // The Vulkan mapping stays in place throughout; this flag alone withholds the bytes, and
        // an empty span tells the caller the chunk is not writable now.
        if (!is_mapped)
            return {};
        return {static_cast<std::byte*>(buffer->mapped), buffer->size};
    }
    void unmap() override { is_mapped = false; }
    std::shared_ptr<Buffer> buffer;
    bool is_mapped = true;
};

// Marks the chunk mapped again before handing it back.
class Remap final : public quarn_staging::MapDone {
  public:
    Remap(Chunk* c, std::unique_ptr<quarn_staging::MapDone> d) : chunk(c), done_(std::move(d)) {}
    void done(bool ok) override {
        // The flag is set before the wrapped callback runs, so whoever receives the chunk there
        // can call `mapped` at once.
        chunk->is_mapped = ok;
        done_->done(ok);
    }
    // Not owned: the chunk must outlive the pending request.
    Chunk* chunk;
    std::unique_ptr<quarn_staging::MapDone> done_;
};

} // namespace

Instance::~Instance() {
    // The messenger is a child of the instance and has to go first. Its destroy function belongs
    // to an extension, so it is looked up through the instance.
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(handle, "vkDestroyDebugUtilsMessengerEXT"));
        destroy(handle, messenger, nullptr);
    }
    if (handle)
        vkDestroyInstance(handle, nullptr);
}

// Without validation a failed creation gives null, which the caller must handle; with validation
// it prints a message and aborts instead.
std::shared_ptr<Instance> Instance::create(bool validation) {
    auto instance = std::make_shared<Instance>();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "quarn";
    app.pEngineName = "quarn";
    app.apiVersion = VK_API_VERSION_1_3;
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* ext = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    messenger.pfnUserCallback = on_validation;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    // Every instance can make X11 window surfaces when the loader offers them, so a prewarmed
    // device serves the window that takes it.
    std::vector<const char*> exts;
    {
        // The first call gets the count and the second fills the array, the usual Vulkan
        // enumeration pattern.
        uint32_t n = 0;
        vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
        std::vector<VkExtensionProperties> offered(n);
        vkEnumerateInstanceExtensionProperties(nullptr, &n, offered.data());
        auto has = [&](const char* name) {
            for (const auto& e : offered)
                if (std::strcmp(e.extensionName, name) == 0)
                    return true;
            return false;
        };
        // The xlib extension depends on the base surface extension, so both must be offered; xcb
        // is an extra that never decides `surfaces`. `open_device` reads that flag before enabling
        // the swapchain.
        if (has(VK_KHR_SURFACE_EXTENSION_NAME) && has("VK_KHR_xlib_surface")) {
            exts.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
            exts.push_back("VK_KHR_xlib_surface");
            if (has("VK_KHR_xcb_surface"))
                exts.push_back("VK_KHR_xcb_surface");
            instance->surfaces = true;
        }
    }
    if (validation) {
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = &layer;
        exts.push_back(ext);
        // Chaining the messenger info here also covers messages from vkCreateInstance and
        // vkDestroyInstance, when the separate messenger does not exist.
        info.pNext = &messenger;
    }
    // Taken after the last push_back, since growing the vector can move its storage.
    info.enabledExtensionCount = uint32_t(exts.size());
    info.ppEnabledExtensionNames = exts.data();
    const VkResult r = vkCreateInstance(&info, nullptr, &instance->handle);
    if (r != VK_SUCCESS) {
        // A null handle makes the destructor skip vkDestroyInstance.
        instance->handle = VK_NULL_HANDLE;
        if (validation) {
            std::fprintf(stderr, "quarn: the Vulkan validation layer is not available\n");
            std::abort();
        }
        return nullptr;
    }
    if (validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance->handle, "vkCreateDebugUtilsMessengerEXT"));
        check(create(instance->handle, &messenger, nullptr, &instance->messenger), "a validation messenger");
    }
    return instance;
}

std::vector<VkPhysicalDevice> adapters(const Instance& instance) {
    uint32_t n = 0;
    if (vkEnumeratePhysicalDevices(instance.handle, &n, nullptr) != VK_SUCCESS)
        return {};
    std::vector<VkPhysicalDevice> out(n);
    // VK_INCOMPLETE is positive and passes this test: if the adapter list grew between the calls,
    // the entries that fitted are still used. If it shrank, say from 3 to 2, the resize below
    // drops the unfilled tail.
    if (vkEnumeratePhysicalDevices(instance.handle, &n, out.data()) < 0)
        return {};
    out.resize(n);
    return out;
}

AdapterInfo adapter_info(VkPhysicalDevice physical) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The chained struct is filled by the same query, which is where the driver name comes from.
    props.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical, &props);
    return {props.properties.deviceName, driver.driverName, props.properties.deviceType};
}

// Checks the adapter's version, features, formats and queues before creating anything, so a
// rejected adapter costs no cleanup. Failure returns null with the reason in `*error`, which is
// written without a null check.
std::shared_ptr<Device> open_device(std::shared_ptr<Instance> instance, VkPhysicalDevice physical,
                                    std::string* error) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical, &props);
    // This has to precede the feature query below, whose chained struct is defined by Vulkan 1.3.
    if (props.apiVersion < VK_API_VERSION_1_3) {
        *error = "the adapter lacks Vulkan 1.3";
        return nullptr;
    }
    VkPhysicalDeviceVulkan13Features has13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 has{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    has.pNext = &has13;
    vkGetPhysicalDeviceFeatures2(physical, &has);
    if (!has13.dynamicRendering) {
        *error = "the adapter lacks dynamic rendering";
        return nullptr;
    }
    for (Format f : {Format::Rgba8Srgb, Format::R8Unorm}) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(physical, vk_format(f), &fp);
        if (!(fp.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) {
            *error = "the adapter cannot sample atlas textures";
            return nullptr;
        }
    }
    uint32_t nq = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &nq, nullptr);
    std::vector<VkQueueFamilyProperties> families(nq);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &nq, families.data());
    // UINT32_MAX means none found. The first family with graphics wins, and one queue from it
    // serves draws, copies and presents.
    uint32_t family = UINT32_MAX;
    for (uint32_t i = 0; i < nq; ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            family = i;
            break;
        }
    if (family == UINT32_MAX) {
        *error = "the adapter has no graphics queue";
        return nullptr;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    q.queueFamilyIndex = family;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    // Only the feature the render passes rely on is switched on; the rest stay zero even if the
    // adapter has them.
    VkPhysicalDeviceVulkan13Features want13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    want13.dynamicRendering = VK_TRUE;
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &want13;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &q;
    bool swapchain = false, incremental = false;
    {
        uint32_t n = 0;
        vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, nullptr);
        std::vector<VkExtensionProperties> offered(n);
        vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, offered.data());
        for (const auto& e : offered) {
            // The `||` keeps an earlier match, so the order of the offered list does not matter.
            swapchain = swapchain || std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
            incremental =
                incremental || std::strcmp(e.extensionName, VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME) == 0;
        }
    }
    std::vector<const char*> extensions;
    // The swapchain extension requires surface support on the instance. A device without either is
    // still opened and can render to textures.
    if (swapchain && instance->surfaces) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        // Presents that name the pixels they changed, where the window system takes the hint.
        if (incremental)
            extensions.push_back(VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME);
    }
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    auto device = std::shared_ptr<Device>(new Device());
    const VkResult r = vkCreateDevice(physical, &info, nullptr, &device->handle);
    if (r != VK_SUCCESS) {
        // With a null handle ~Device returns at once, so the half-built object is dropped without
        // touching Vulkan.
        device->handle = VK_NULL_HANDLE;
        *error = "vkCreateDevice failed (" + std::to_string(int(r)) + ")";
        return nullptr;
    }
    // `instance` is empty after the move, hence `device->instance` below. Holding the instance
    // keeps it alive until ~Device has destroyed the device handle.
    device->instance = std::move(instance);
    device->physical = physical;
    device->family = family;
    device->limits = props.limits;
    device->swapchain = swapchain && device->instance->surfaces;
    // The presenter may use the hint only if the extension was enabled, which took the swapchain
    // as well.
    device->incremental_present = device->swapchain && incremental;
    device->adapter = adapter_info(physical);
    vkGetDeviceQueue(device->handle, family, 0, &device->queue);
    vkGetPhysicalDeviceMemoryProperties(physical, &device->memory_);
    // Zero valid bits means this queue family cannot write timestamps; `create_timestamp_queries`
    // then returns null.
    device->timestamps = families[family].timestampValidBits > 0 && props.limits.timestampPeriod > 0;
    device->pipelines_ = std::make_unique<PipelineCache>(device->handle, physical, pipeline_cache_file());
    return device;
}

// Vulkan accepts a null cache when creating pipelines, so a caller can pass this on unchecked.
VkPipelineCache Device::pipeline_cache() const { return pipelines_ ? pipelines_->handle() : VK_NULL_HANDLE; }

void Device::save_pipeline_cache() {
    if (pipelines_)
        (void)pipelines_->save();
}

// The order matters: the GPU goes idle, `poll` runs the outstanding completions and returns their
// pools to `spare_`, and then the pipeline cache and pools go before the device they were created
// from.
Device::~Device() {
    if (!handle)
        return;
    vkDeviceWaitIdle(handle);
    poll(true);
    if (pipelines_) {
        // Pipelines built since the warm-up (layers, blur, other formats) count next time too.
        (void)pipelines_->save();
        pipelines_.reset();
    }
    // Destroying a pool frees its command buffers too, so `cmd` needs no call of its own.
    for (auto [pool, cmd] : spare_)
        vkDestroyCommandPool(handle, pool, nullptr);
    vkDestroyDevice(handle, nullptr);
}

// Picks the first memory type that the resource allows and that has every requested flag. With
// memoryTypeBits 0b110, type 1 device-local and type 2 host-visible and coherent, a host-visible
// request skips type 0 by its bit and type 1 by its flags, and takes 2.
VkDeviceMemory Device::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags) {
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = UINT32_MAX;
    for (uint32_t i = 0; i < memory_.memoryTypeCount && alloc.memoryTypeIndex == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & flags) == flags)
            alloc.memoryTypeIndex = i;
    KESTRIN_ASSERT(alloc.memoryTypeIndex != UINT32_MAX, "a GPU memory type");
    VkDeviceMemory memory;
    check(vkAllocateMemory(handle, &alloc, nullptr, &memory), "GPU memory");
    return memory;
}

Buffer::~Buffer() {
    if (mapped)
        vkUnmapMemory(device, memory);
    vkDestroyBuffer(device, handle, nullptr);
    vkFreeMemory(device, memory, nullptr);
}

std::shared_ptr<Buffer> Device::create_buffer(uint64_t size, VkBufferUsageFlags usage, bool host_visible) {
    auto b = std::make_shared<Buffer>();
    b->device = handle;
    b->size = size;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    check(vkCreateBuffer(handle, &info, nullptr, &b->handle), "a GPU buffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(handle, b->handle, &req);
    // Coherent memory spares the host explicit flushes and invalidates, which is why nothing here
    // calls them.
    b->memory = allocate(req, host_visible
                                  ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                  : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    check(vkBindBufferMemory(handle, b->handle, b->memory, 0), "bound GPU memory");
    // The mapping lasts for the buffer's lifetime and ends in ~Buffer; `mapped` is also what
    // `read_after` tests.
    if (host_visible)
        check(vkMapMemory(handle, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped), "mapped GPU memory");
    return b;
}

Texture::~Texture() {
    // The view is destroyed even for a borrowed texture; just the image and its memory belong to
    // someone else then.
    vkDestroyImageView(device, view, nullptr);
    if (borrowed)
        return;
    vkDestroyImage(device, image, nullptr);
    vkFreeMemory(device, memory, nullptr);
}

std::shared_ptr<Texture> Device::create_texture(uint32_t w, uint32_t h, Format format,
                                                VkImageUsageFlags usage) {
    auto t = std::make_shared<Texture>();
    t->device = handle;
    t->w = w;
    t->h = h;
    t->fmt = format;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = vk_format(format);
    info.extent = {w, h, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(vkCreateImage(handle, &info, nullptr, &t->image), "a GPU texture");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(handle, t->image, &req);
    t->memory = allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    check(vkBindImageMemory(handle, t->image, t->memory, 0), "bound GPU memory");
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = t->image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = info.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(handle, &view, nullptr, &t->view), "a GPU texture view");

    // Textures live in the general layout: the one layout every use here accepts. They
    // start cleared to zero, as a new GPU texture does elsewhere.
    auto e = encoder();
    // Going from UNDEFINED lets the driver discard the old contents, which is fine for a new
    // image. No earlier access needs waiting for, hence the zero source mask and TOP_OF_PIPE.
    VkImageMemoryBarrier to_general{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_general.srcAccessMask = 0;
    to_general.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_general.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    to_general.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    to_general.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_general.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_general.image = t->image;
    to_general.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(e->cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &to_general);
    // The clear command is valid only on an image created with transfer-destination usage.
    if (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
        const VkClearColorValue zero{};
        vkCmdClearColorImage(e->cmd, t->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1,
                             &to_general.subresourceRange);
    }
    // Makes `submit_encoder` add the closing barrier, so later submissions on this queue see the
    // new layout and contents. The texture can therefore be returned without waiting for the GPU.
    e->transfers = true;
    e->keep(t);
    submit_encoder(std::move(e));
    return t;
}

// Host-visible so the CPU can fill it, and usable only as the source of copies.
std::unique_ptr<quarn_staging::ChunkBuffer> Device::create_chunk(uint64_t size) {
    return std::make_unique<Chunk>(create_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
}

std::unique_ptr<Encoder> Device::encoder() {
    auto e = std::make_unique<Encoder>();
    e->device = this;
    {
        // The lock covers just the spare list; creating a pool and beginning the buffer touch
        // objects that this encoder alone holds.
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            std::tie(e->pool, e->cmd) = spare_.back();
            spare_.pop_back();
        }
    }
    // A command pool may be used by one thread at a time, and encoders are recorded and
    // completed on different threads (the completion thread records its own), so each
    // encoder has a pool of its own; pools are reused once their work is done.
    if (!e->pool) {
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // No per-buffer reset is requested: `recycle` resets the whole pool, which makes its one
        // command buffer ready to begin again.
        pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool.queueFamilyIndex = family;
        check(vkCreateCommandPool(handle, &pool, nullptr, &e->pool), "a command pool");
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = e->pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        check(vkAllocateCommandBuffers(handle, &alloc, &e->cmd), "a command buffer");
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(e->cmd, &begin), "a recording command buffer");
    return e;
}

std::unique_ptr<quarn_staging::Encoder> Device::create_encoder(std::string_view) { return encoder(); }

void Device::submit(std::unique_ptr<quarn_staging::Encoder> e) {
    // The cast is unchecked, so the encoder must come from this device's `create_encoder`.
    // Ownership passes straight from the released pointer to the new one.
    submit_encoder(std::unique_ptr<Encoder>(static_cast<Encoder*>(e.release())));
}

void Device::submit_encoder(std::unique_ptr<Encoder> e) {
    // Memory barriers reach across submissions on one queue, so this lets the next encoder read
    // what this one wrote without a barrier of its own.
    if (e->transfers)
        e->barrier();
    check(vkEndCommandBuffer(e->cmd), "a finished command buffer");
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence;
    check(vkCreateFence(handle, &fi, nullptr, &fence), "a fence");
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &e->cmd;
    // Declared outside the branch because `submit` keeps a pointer to it until vkQueueSubmit.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    if (e->wait_semaphore) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &e->wait_semaphore;
        submit.pWaitDstStageMask = &wait_stage;
    }
    if (e->signal_semaphore) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &e->signal_semaphore;
    }
    {
        // Vulkan requires a queue to be used by one thread at a time. Appending under the same
        // lock keeps `in_flight_` in submission order.
        std::lock_guard lock(mutex_);
        check(vkQueueSubmit(queue, 1, &submit, fence), "a queue submission");
        in_flight_.push_back({fence, std::move(e)});
    }
    // Comes after the lock's scope, as `poll` takes the mutex itself. Completions of earlier work
    // may thus run on the submitting thread.
    poll(false);
}

// Collects finished submissions under the lock, then runs their completions without it. With
// `wait` it blocks on each fence and repeats until no completion has added work; without it, it
// just looks. The result describes what was still in flight during the scan.
Device::Poll Device::poll(bool wait) {
    std::vector<std::unique_ptr<Encoder>> finished;
    Poll state = Poll::Idle;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < in_flight_.size();) {
            InFlight& f = in_flight_[i];
            const VkResult r = wait ? vkWaitForFences(handle, 1, &f.fence, VK_TRUE, UINT64_MAX)
                                    : vkGetFenceStatus(handle, f.fence);
            if (r != VK_SUCCESS) {
                // Lost sticks: a Busy entry found after a lost one does not hide it. Not ready and
                // timeout count as Busy, any other failure as Lost.
                if (state != Poll::Lost)
                    state = r == VK_NOT_READY || r == VK_TIMEOUT ? Poll::Busy : Poll::Lost;
                ++i;
                continue;
            }
            vkDestroyFence(handle, f.fence, nullptr);
            finished.push_back(std::move(f.encoder));
            // The index stays put, since the next entry moves into this slot.
            in_flight_.erase(in_flight_.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    // Completions run outside the device lock: they hand chunks back, and a closure may
    // record and submit more work.
    for (auto& e : finished) {
        // Recycling first lets a completion that records new work reuse this pool. It also clears
        // `pool`, so ~Encoder will not report these reads as failed.
        recycle(*e);
        for (auto& m : e->maps)
            m->done(true);
        e->maps.clear();
        for (size_t i = 0; i < e->reads.size(); ++i) {
            // `reads` and `read_buffers` are parallel lists filled together by `read_after`.
            const auto& b = e->read_buffers[i];
            e->reads[i]({static_cast<const std::byte*>(b->mapped), b->size});
        }
        e->reads.clear();
        for (auto& done : e->on_done)
            done();
        e->on_done.clear();
    }
    // Waiting for all of it includes what those completions submitted (a readback).
    if (wait && !finished.empty() && state != Poll::Lost) {
        // Releases the encoders, and what they hold, before waiting again.
        finished.clear();
        return poll(true);
    }
    return state;
}

// Returns a pool and its command buffer for reuse. The GPU must be done with them, or never have
// got them, since resetting a pool in use is not allowed. A second call does nothing because the
// handles are cleared.
void Device::recycle(Encoder& e) {
    if (!e.pool)
        return;
    vkResetCommandPool(handle, e.pool, 0);
    std::lock_guard lock(mutex_);
    spare_.emplace_back(e.pool, e.cmd);
    e.pool = VK_NULL_HANDLE;
    e.cmd = VK_NULL_HANDLE;
}

// Returns null when the queue cannot write timestamps, so callers have to check. New queries must
// go through `reset_queries` before they are written.
std::shared_ptr<QuerySet> Device::create_timestamp_queries(uint32_t count) {
    if (!timestamps)
        return nullptr;
    auto set = std::make_shared<QuerySet>();
    set->device = handle;
    set->count = count;
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = count;
    check(vkCreateQueryPool(handle, &info, nullptr, &set->handle), "a timestamp query pool");
    return set;
}

QuerySet::~QuerySet() { vkDestroyQueryPool(device, handle, nullptr); }

VkResult Device::present(const VkPresentInfoKHR& info) {
    // Presenting uses the same queue as submitting, so it takes the same lock.
    std::lock_guard lock(mutex_);
    return vkQueuePresentKHR(queue, &info);
}

void Device::wait_idle() {
    {
        std::lock_guard lock(mutex_);
        vkQueueWaitIdle(queue);
    }
    // An idle queue means the fences of earlier submissions have signalled, so a plain look
    // collects them. Work that their completions submit is not waited for.
    poll(false);
}

Encoder::~Encoder() {
    // A null pool means `poll` has already recycled this encoder and run its callbacks.
    if (!pool)
        return;
    // Never submitted: its map requests are dropped with it, its readers hear of the failure.
    device->recycle(*this);
    for (auto& read : reads)
        read({});
}

// Makes earlier writes visible to later commands of every kind and orders them after all earlier
// work. It is broad by design of its masks, so callers need not name a resource or stage. Clearing
// `transfers` records that no write is pending.
void Encoder::barrier() {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                         &b, 0, nullptr, 0, nullptr);
    transfers = false;
}

// Starts drawing into the whole target. `clear` points to four floats, or is null to keep what the
// texture already holds. Each call needs a matching `end_pass`.
void Encoder::begin_pass(const std::shared_ptr<Texture>& target, const float* clear) {
    if (next_pass_set_) {
        vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, next_pass_set_->handle, next_pass_query_);
        // Stored before `passes` goes up, so it holds the index of the pass about to begin. For
        // the first pass that is 0, while `write_timestamp` after that pass stores 1.
        timestamps.emplace_back(next_pass_query_, passes);
        keep(std::move(next_pass_set_));
        // Makes the request one-shot: the next pass is not timed unless asked for again.
        next_pass_set_.reset();
    }
    ++passes;
    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = target->view;
    // Matches the layout that `create_texture` leaves images in.
    colour.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    colour.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear)
        colour.clearValue.color = {{clear[0], clear[1], clear[2], clear[3]}};
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {target->w, target->h}};
    info.layerCount = 1;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &colour;
    vkCmdBeginRendering(cmd, &info);
    const VkViewport viewport{0, 0, float(target->w), float(target->h), 0, 1};
    const VkRect2D scissor{{0, 0}, {target->w, target->h}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    keep(target);
}

// Vulkan wants a query reset before each write, and the reset recorded outside a render pass.
void Encoder::reset_queries(const std::shared_ptr<QuerySet>& set, uint32_t first, uint32_t count) {
    vkCmdResetQueryPool(cmd, set->handle, first, count);
    keep(set);
}

// Records no command; `begin_pass` writes the timestamp. A second request before that pass
// replaces the first.
void Encoder::time_next_pass(const std::shared_ptr<QuerySet>& set, uint32_t query) {
    next_pass_set_ = set;
    next_pass_query_ = query;
}

void Encoder::write_timestamp(const std::shared_ptr<QuerySet>& set, uint32_t query) {
    // BOTTOM_OF_PIPE waits for earlier commands to finish, so this marks an end, whereas
    // `begin_pass` marks a start.
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, set->handle, query);
    timestamps.emplace_back(query, passes);
    keep(set);
}

void Encoder::resolve_queries(const std::shared_ptr<QuerySet>& set, uint32_t first, uint32_t count,
                              const std::shared_ptr<Buffer>& dst, uint64_t offset) {
    // Unwritten queries are left out of the copy: zero the destination first.
    vkCmdFillBuffer(cmd, dst->handle, offset, uint64_t(count) * 8, 0);
    // The fill and the copy write the same bytes; without this the zeros could land on top of the
    // results.
    barrier();
    // Each result is a 64-bit value at a stride of 8, so 4 queries fill 32 bytes from `offset`. No
    // wait flag is given, so a query without a result is skipped and reads as zero.
    vkCmdCopyQueryPoolResults(cmd, set->handle, first, count, dst->handle, offset, 8, VK_QUERY_RESULT_64_BIT);
    keep(set);
    keep(dst);
    transfers = true;
}

void Encoder::copy(const std::shared_ptr<Buffer>& src, uint64_t src_offset,
                   const std::shared_ptr<Buffer>& dst, uint64_t dst_offset, uint64_t size) {
    barrier(); // what wrote `src` is done, what read `dst` too
    const VkBufferCopy region{src_offset, dst_offset, size};
    vkCmdCopyBuffer(cmd, src->handle, dst->handle, 1, &region);
    keep(src);
    keep(dst);
    transfers = true;
}

// Has the bytes handed to `read` by `poll` once this encoder's work is done. Call it after the
// commands that fill the buffer, since the barrier covers just what was recorded before it. An
// encoder dropped unsubmitted passes an empty span.
void Encoder::read_after(const std::shared_ptr<Buffer>& buffer,
                         std::function<void(std::span<const std::byte>)> read) {
    KESTRIN_ASSERT(buffer->mapped, "a host-visible buffer to read");
    if (transfers) {
        // The host reads what the GPU wrote.
        VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        to_host.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                             &to_host, 0, nullptr, 0, nullptr);
    }
    reads.push_back(std::move(read));
    read_buffers.push_back(buffer);
}

void Encoder::end_pass() {
    vkCmdEndRendering(cmd);
    transfers = true; // what was drawn is read by later commands
}

// A run of copies needs one barrier at its start: while `transfers` is set, more copies are
// recorded without one. Their order is then not fixed, so destination ranges within a run must not
// overlap.
void Encoder::copy_buffer(quarn_staging::ChunkBuffer& src, uint64_t src_offset,
                          const std::shared_ptr<quarn_staging::Target>& dst, uint64_t dst_offset,
                          uint64_t size) {
    if (!transfers)
        barrier(); // earlier reads of the destination finish first
    // `src` must come from `create_chunk` and `dst` must be a Buffer, as the casts are unchecked.
    auto& chunk = static_cast<Chunk&>(src);
    auto target = std::static_pointer_cast<Buffer>(dst);
    const VkBufferCopy region{src_offset, dst_offset, size};
    vkCmdCopyBuffer(cmd, chunk.buffer->handle, target->handle, 1, &region);
    // Just the target is kept; the chunk must stay alive until the submission is done.
    keep(target);
    transfers = true;
}

void Encoder::copy_rows(quarn_staging::ChunkBuffer& src, uint64_t src_offset, uint32_t bytes_per_row,
                        uint32_t rows, const std::shared_ptr<quarn_staging::Texture>& dst, uint32_t y) {
    if (!transfers)
        barrier();
    auto& chunk = static_cast<Chunk&>(src);
    auto target = std::static_pointer_cast<Texture>(dst);
    VkBufferImageCopy region{};
    region.bufferOffset = src_offset;
    // Vulkan counts the row length in texels: 1024 bytes per row in a 4-byte format give 256. It
    // must be at least the texture's width.
    region.bufferRowLength = bytes_per_row / texel_size(target->fmt);
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, int32_t(y), 0};
    // Rows are copied at full width, covering `y` up to `y + rows - 1`.
    region.imageExtent = {target->w, rows, 1};
    vkCmdCopyBufferToImage(cmd, chunk.buffer->handle, target->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    keep(target);
    transfers = true;
}

// Despite the name, the chunk becomes mapped again when `poll` sees the fence signalled, not at
// submission. If the encoder is never submitted, `done` is destroyed without being called.
void Encoder::map_on_submit(quarn_staging::ChunkBuffer& buffer,
                            std::unique_ptr<quarn_staging::MapDone> done) {
    maps.push_back(std::make_unique<Remap>(&static_cast<Chunk&>(buffer), std::move(done)));
}

} // namespace quarn::gpu
