/*
 * Presents frames to a window through a Vulkan swapchain. A frame goes through acquire, begin, end
 * and present in that order: acquire picks an image and a semaphore, begin and end record the
 * layout changes and give the encoder its semaphores, and present queues the image once drawing
 * has signalled. State carries the acquired image between those calls. Frames with a hook wait in
 * a pending list until poll finds their GPU work done and reports them. configure rebuilds
 * everything that depends on the size or format, and may leave no swapchain, which acquire then
 * reports as stale.
 */
#include "quarn/quarn/gpu/swapchain.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "base/check.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::gpu {

namespace {

// How long an acquisition may wait for an image before it counts as timed out.
constexpr uint64_t ACQUIRE_TIMEOUT_NS = 50'000'000;

void check(VkResult r, const char* what) { KESTRIN_ASSERT(r == VK_SUCCESS, what); }

// The clock never jumps with the wall time, so times given to the hook can be subtracted from one
// another.
double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Searches vk_format backwards over the four 8-bit colour formats; a surface format outside them
// gives nothing and is left out of the offer.
std::optional<Format> format_of(VkFormat f) {
    for (Format ours : {Format::Bgra8Srgb, Format::Bgra8Unorm, Format::Rgba8Srgb, Format::Rgba8Unorm})
        if (vk_format(ours) == f)
            return ours;
    return std::nullopt;
}

VkPresentModeKHR vk_mode(PresentMode m) {
    switch (m) {
    case PresentMode::Mailbox:
        return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Immediate:
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Fifo:
        break;
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkSurfaceKHR as_surface(void* s) { return reinterpret_cast<VkSurfaceKHR>(s); }

// A presented frame whose GPU work may still be running. The flag is shared with the callback that
// end adds to the encoder, so either side may go first.
struct Pending {
    std::uint64_t number;
    std::shared_ptr<std::atomic<bool>> done;
};

} // namespace

// Everything tied to one window surface. The images and both semaphore lists are rebuilt together
// by configure; the fields from index to done describe the one frame in progress.
struct Swapchain::State {
    std::shared_ptr<Device> dev;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<Texture>> images;
    std::vector<VkSemaphore> drawn;    // per image: its frame was drawn
    std::vector<VkSemaphore> acquired; // a ring: the next image may be drawn into
    std::size_t next_acquire = 0;
    VkExtent2D extent{};
    PresentMode mode = PresentMode::Fifo;
    // The image acquired and not yet presented.
    std::optional<uint32_t> index;
    VkSemaphore index_ready = VK_NULL_HANDLE;
    std::uint64_t number = 0;
    std::shared_ptr<std::atomic<bool>> done;
    std::vector<Pending> pending;
    bool copies = false; // the images take transfers into them

    // The GPU must be idle: a semaphore may not be destroyed while submitted work still uses it.
    void destroy_semaphores() {
        for (VkSemaphore s : drawn)
            vkDestroySemaphore(dev->handle, s, nullptr);
        for (VkSemaphore s : acquired)
            vkDestroySemaphore(dev->handle, s, nullptr);
        drawn.clear();
        acquired.clear();
    }

    VkSemaphore semaphore() const {
        VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore s;
        check(vkCreateSemaphore(dev->handle, &info, nullptr, &s), "a semaphore");
        return s;
    }
};

Swapchain::Swapchain(std::unique_ptr<State> s) : s_(std::move(s)) {}

// The order matters: the GPU goes idle, then the images and semaphores go, then the swapchain, and
// the surface last, because Vulkan requires its swapchain to be destroyed before it. The surface
// is thus owned by this object.
Swapchain::~Swapchain() {
    if (!s_)
        return;
    s_->dev->wait_idle();
    s_->images.clear();
    s_->destroy_semaphores();
    if (s_->swapchain)
        vkDestroySwapchainKHR(s_->dev->handle, s_->swapchain, nullptr);
    vkDestroySurfaceKHR(s_->dev->instance->handle, s_->surface, nullptr);
}

SurfaceOffer Swapchain::offer(const Device& device, void* surface) {
    SurfaceOffer out;
    const VkSurfaceKHR s = as_surface(surface);
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device.physical, s, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device.physical, s, &n, formats.data());
    // Formats the framework has no name for, and those in a colour space other than sRGB, are
    // skipped; the driver's order is kept, which pick_format relies on for preference.
    for (const auto& f : formats)
        if (auto ours = format_of(f.format); ours && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            out.formats.push_back(*ours);
    n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device.physical, s, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device.physical, s, &n, modes.data());
    for (VkPresentModeKHR m : modes) {
        if (m == VK_PRESENT_MODE_FIFO_KHR)
            out.modes.push_back(PresentMode::Fifo);
        else if (m == VK_PRESENT_MODE_MAILBOX_KHR)
            out.modes.push_back(PresentMode::Mailbox);
        else if (m == VK_PRESENT_MODE_IMMEDIATE_KHR)
            out.modes.push_back(PresentMode::Immediate);
    }
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device.physical, s, &caps);
    out.min_images = caps.minImageCount;
    // Vulkan uses 0 here for no upper limit, so it must not be read as a plain maximum.
    out.max_images = caps.maxImageCount;
    out.opaque_only = !(caps.supportedCompositeAlpha &
                        (VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR |
                         VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR));
    return out;
}

// Takes the first sRGB format, or, for blending in sRGB space, its Unorm twin, since writes to a
// Unorm target are not converted by the hardware. Offered Bgra8Srgb and Bgra8Unorm, it returns
// Bgra8Srgb without the flag and Bgra8Unorm with it.
std::optional<Format> Swapchain::pick_format(const SurfaceOffer& offer, bool srgb_space_blending) {
    for (Format f : offer.formats) {
        if (!is_srgb(f))
            continue;
        if (!srgb_space_blending)
            return f;
        const Format twin = f == Format::Bgra8Srgb ? Format::Bgra8Unorm : Format::Rgba8Unorm;
        if (std::find(offer.formats.begin(), offer.formats.end(), twin) != offer.formats.end())
            return twin;
    }
    // Reached with no sRGB format on offer, or with blending in sRGB space and no twin offered:
    // the surface's first usable format has to do.
    if (!offer.formats.empty())
        return offer.formats.front();
    return std::nullopt;
}

base::Result<std::unique_ptr<Swapchain>> Swapchain::create(std::shared_ptr<Device> device, void* surface,
                                                           SurfaceConfig config) {
    if (!device->swapchain)
        return base::Error::internal("the GPU device can't present to windows");
    VkBool32 supported = VK_FALSE;
    // Asked for the queue family this device really opened, as support differs between families
    // and surfaces.
    vkGetPhysicalDeviceSurfaceSupportKHR(device->physical, device->family, as_surface(surface), &supported);
    if (!supported)
        return base::Error::internal("the GPU device can't present to this window");
    auto s = std::make_unique<State>();
    s->dev = std::move(device);
    s->surface = as_surface(surface);
    // From here the swapchain's destructor destroys the surface; on the two errors above it is
    // left untouched for the caller.
    auto chain = std::unique_ptr<Swapchain>(new Swapchain(std::move(s)));
    // This may end without a swapchain, for example at zero size. Creation still succeeds, and the
    // first acquire reports Stale.
    chain->configure(config);
    return chain;
}

void Swapchain::configure(const SurfaceConfig& config) {
    State& s = *s_;
    config_ = config;
    s.dev->wait_idle(); // the old images and semaphores may still be in use
    // With the GPU idle, frames already presented can be reported now, before their images go.
    poll(false);
    // An image acquired but not presented belongs to the old swapchain, so its index means nothing
    // in the new one.
    s.index.reset();
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s.dev->physical, s.surface, &caps);
    VkExtent2D extent{std::clamp(config.width, caps.minImageExtent.width, caps.maxImageExtent.width),
                      std::clamp(config.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
    s.images.clear();
    s.destroy_semaphores();
    const VkSwapchainKHR old = s.swapchain;
    s.swapchain = VK_NULL_HANDLE;
    if (extent.width == 0 || extent.height == 0) {
        // An iconified window may offer no size at all: no images until it has one.
        if (old)
            vkDestroySwapchainKHR(s.dev->handle, old, nullptr);
        return;
    }
    // The driver's limits win over the wish. A latency of 2 with a minimum of 3 gives 3 images; a
    // latency of 5 with a maximum of 3 also gives 3.
    uint32_t count = std::max(config.max_latency, caps.minImageCount);
    if (caps.maxImageCount)
        count = std::min(count, caps.maxImageCount);
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(s.dev->physical, s.surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(s.dev->physical, s.surface, &n, modes.data());
    VkPresentModeKHR mode = vk_mode(config.present_mode);
    if (std::find(modes.begin(), modes.end(), mode) == modes.end())
        mode = VK_PRESENT_MODE_FIFO_KHR; // always offered
    // Keeps the mode really in use, which present_mode returns; config still holds the one asked
    // for.
    s.mode = mode == VK_PRESENT_MODE_MAILBOX_KHR     ? PresentMode::Mailbox
             : mode == VK_PRESENT_MODE_IMMEDIATE_KHR ? PresentMode::Immediate
                                                     : PresentMode::Fifo;
    // Indexed by SurfaceConfig::alpha, so the order here must follow the meanings given there. A
    // value of 4 or more counts as opaque.
    constexpr VkCompositeAlphaFlagBitsKHR alphas[] = {
        VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
        VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR};
    VkCompositeAlphaFlagBitsKHR alpha = alphas[config.alpha < 4 ? config.alpha : 0];
    if (!(caps.supportedCompositeAlpha & alpha))
        alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Some surfaces don't offer opaque either. The expression keeps the lowest set bit: support
    // for 0b1010 (premultiplied and inherit) gives 0b0010, premultiplied.
    if (!(caps.supportedCompositeAlpha & alpha))
        alpha = VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = s.surface;
    info.minImageCount = count;
    info.imageFormat = vk_format(config.format);
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // The frame a window keeps is copied into its images.
    s.copies = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
    // Transfer use is optional for a surface, and asking for an unsupported use is invalid, so
    // callers learn from takes_copies whether they may copy.
    if (s.copies)
        info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    // Handing over the old swapchain lets the driver reuse its resources. It is retired even if
    // creation fails, so it is destroyed below in either case.
    info.oldSwapchain = old;
    const VkResult r = vkCreateSwapchainKHR(s.dev->handle, &info, nullptr, &s.swapchain);
    if (old)
        vkDestroySwapchainKHR(s.dev->handle, old, nullptr);
    if (r != VK_SUCCESS) {
        s.swapchain = VK_NULL_HANDLE; // tried again at the next acquisition
        return;
    }
    s.extent = extent;
    // The driver may create more images than the minimum asked for, so the real count is fetched
    // and sizes everything below.
    n = 0;
    vkGetSwapchainImagesKHR(s.dev->handle, s.swapchain, &n, nullptr);
    std::vector<VkImage> images(n);
    vkGetSwapchainImagesKHR(s.dev->handle, s.swapchain, &n, images.data());
    for (VkImage image : images) {
        auto t = std::make_shared<Texture>();
        t->device = s.dev->handle;
        t->image = image;
        // The image belongs to the swapchain and is freed with it; the view created below is ours.
        t->borrowed = true;
        t->w = extent.width;
        t->h = extent.height;
        t->fmt = config.format;
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = info.imageFormat;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        check(vkCreateImageView(s.dev->handle, &view, nullptr, &t->view), "a swapchain image view");
        s.images.push_back(std::move(t));
        s.drawn.push_back(s.semaphore());
    }
    // One more than the images. An acquisition needs its semaphore before the image index is
    // known, so these can't be kept per image. With 3 images there are 4, and the fifth
    // acquisition comes back to the first.
    for (uint32_t i = 0; i <= n; ++i)
        s.acquired.push_back(s.semaphore());
}

// On failure the missed reason is set, the image is left untouched and no frame is in progress, so
// begin, end and present must not follow.
bool Swapchain::acquire(SurfaceImage& image, Missed& missed) {
    State& s = *s_;
    poll(false);
    if (!s.swapchain) {
        missed = Missed::Stale;
        return false;
    }
    // The counter runs on across configure; the remainder fits it to the current ring, so 5 in a
    // ring of 4 picks semaphore 1.
    const VkSemaphore ready = s.acquired[s.next_acquire % s.acquired.size()];
    uint32_t index = 0;
    const VkResult r =
        vkAcquireNextImageKHR(s.dev->handle, s.swapchain, ACQUIRE_TIMEOUT_NS, ready, VK_NULL_HANDLE, &index);
    // A suboptimal image is still acquired and its semaphore will be signalled, so it has to be
    // used like any other; the caller is told through the flag.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
        missed = r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_ERROR_SURFACE_LOST_KHR ? Missed::Stale
                                                                                 : Missed::TimedOut;
        return false;
    }
    // Advanced on success alone: a failed acquisition leaves its semaphore unsignalled, ready for
    // the next try.
    ++s.next_acquire;
    s.index = index;
    s.index_ready = ready;
    s.number = hook_ ? hook_->acquired() : 0;
    // A new flag for each frame, because callbacks and pending entries of earlier frames still
    // hold theirs.
    s.done = std::make_shared<std::atomic<bool>>(false);
    image.texture = s.images[index];
    image.index = index;
    image.number = s.number;
    image.suboptimal = r == VK_SUBOPTIMAL_KHR;
    return true;
}

// Records the barrier that makes the acquired image drawable. It must come before any command that
// touches the image.
void Swapchain::begin(Encoder& encoder) {
    State& s = *s_;
    KESTRIN_ASSERT(s.index.has_value(), "a swapchain frame begins after an acquisition");
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
    // Starting from undefined works whether the image is new or was presented before, but it
    // discards the old pixels, so the frame has to fill the whole image.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s.images[*s.index]->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(encoder.cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &b);
}

// Records the change to the layout presentation needs and ties the encoder to this frame. It must
// follow the last command that draws into the image and come before the encoder is submitted.
void Swapchain::end(Encoder& encoder) {
    State& s = *s_;
    KESTRIN_ASSERT(s.index.has_value(), "a swapchain frame ends after an acquisition");
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    // No access needs naming on this side: the semaphore that present waits on makes the writes
    // visible to the presentation engine.
    b.dstAccessMask = 0;
    b.oldLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s.images[*s.index]->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(encoder.cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    // Drawing waits until the image is really free and then signals the image's own semaphore, the
    // one present waits on.
    encoder.wait_semaphore = s.index_ready;
    encoder.signal_semaphore = s.drawn[*s.index];
    // The callback holds the flag by shared pointer rather than this object, so it may run after
    // the frame, or the swapchain, is gone. The release store pairs with the acquire load in poll.
    encoder.on_done.push_back([done = s.done] { done->store(true, std::memory_order_release); });
    encoder.keep(s.images[*s.index]);
}

bool Swapchain::present(std::span<const ChangedRect> changed) {
    State& s = *s_;
    KESTRIN_ASSERT(s.index.has_value(), "a present follows an acquisition");
    const uint32_t index = *s.index;
    // Cleared before the outcome is known: even after a failed present, the next frame needs a new
    // acquisition.
    s.index.reset();
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &s.drawn[index];
    info.swapchainCount = 1;
    info.pSwapchains = &s.swapchain;
    info.pImageIndices = &index;
    // Declared outside the branch because the present info points at all three until the call
    // returns.
    std::vector<VkRectLayerKHR> rects;
    VkPresentRegionKHR region{};
    VkPresentRegionsKHR regions{VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR};
    // Without rectangles nothing is chained, and the whole image counts as changed. They are a
    // hint about what differs from the last frame, so the image must be complete either way.
    if (s.dev->incremental_present && !changed.empty()) {
        for (const ChangedRect& r : changed)
            rects.push_back({{r.x, r.y}, {r.width, r.height}, 0});
        region.rectangleCount = uint32_t(rects.size());
        region.pRectangles = rects.data();
        regions.swapchainCount = 1;
        regions.pRegions = &region;
        info.pNext = &regions;
    }
    const VkResult r = s.dev->present(info);
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
        // A failed present is reported at once with time 0, meaning never shown, so the hook hears
        // about the number it gave out.
        if (hook_)
            hook_->presented(s.number, 0);
        return false;
    }
    // Success doesn't mean the GPU has finished, so the frame waits for poll. Without a hook there
    // is nobody to tell.
    if (hook_)
        s.pending.push_back({s.number, s.done});
    poll(false);
    return true;
}

// Reports frames whose GPU work has finished and drops them from the list. The time is when this
// call noticed it, so it is as fine as the calls are frequent, and frames found done together
// share one time.
void Swapchain::poll(bool wait) {
    State& s = *s_;
    // The device goes first, so flags set while it is polled count in this same pass.
    s.dev->poll(wait);
    if (s.pending.empty())
        return;
    const double now = monotonic_seconds();
    auto shown = [&](const Pending& p) {
        if (!p.done->load(std::memory_order_acquire))
            return false;
        // This runs while the list is being filtered, so a hook must not call back into acquire,
        // present, poll or configure. If the hook was removed meanwhile, the entry is dropped
        // silently.
        if (hook_)
            hook_->presented(p.number, now);
        return true;
    };
    s.pending.erase(std::remove_if(s.pending.begin(), s.pending.end(), shown), s.pending.end());
}

bool Swapchain::takes_copies() const { return s_->copies; }

// Zero when the last configure found no size or could not create a swapchain.
std::uint32_t Swapchain::image_count() const { return uint32_t(s_->images.size()); }
// The size after clamping to the surface's limits, which may differ from the configured one.
std::uint32_t Swapchain::width() const { return s_->extent.width; }
std::uint32_t Swapchain::height() const { return s_->extent.height; }
PresentMode Swapchain::present_mode() const { return s_->mode; }

} // namespace quarn::gpu
