#include "quarn/quarn/desktop/composer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/gpu/pipeline.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::desktop {

namespace {

const uint32_t VS_FULL[] =
#include "desktop_vs_full.inc"
    ;
const uint32_t VS_WINDOW[] =
#include "desktop_vs_window.inc"
    ;
const uint32_t VS_SHADOW[] =
#include "desktop_vs_shadow.inc"
    ;
const uint32_t VS_CORNERS[] =
#include "desktop_vs_corners.inc"
    ;
const uint32_t VS_INSIDE[] =
#include "desktop_vs_inside.inc"
    ;
const uint32_t FS_BACKDROP[] =
#include "desktop_fs_backdrop.inc"
    ;
const uint32_t FS_WINDOW[] =
#include "desktop_fs_window.inc"
    ;
const uint32_t FS_WINDOW_SHADOW[] =
#include "desktop_fs_window_shadow.inc"
    ;
const uint32_t FS_WINDOW_INSIDE[] =
#include "desktop_fs_window_inside.inc"
    ;
const uint32_t FS_WINDOW_INSIDE_SHADOW[] =
#include "desktop_fs_window_inside_shadow.inc"
    ;
const uint32_t FS_MASK[] =
#include "desktop_fs_mask.inc"
    ;
const uint32_t FS_MASK_OPAQUE[] =
#include "desktop_fs_mask_opaque.inc"
    ;
const uint32_t FS_BLUR_X[] =
#include "desktop_fs_blur_x.inc"
    ;
const uint32_t FS_BLUR_Y[] =
#include "desktop_fs_blur_y.inc"
    ;
const uint32_t FS_SHADOW[] =
#include "desktop_fs_shadow.inc"
    ;

void check(VkResult r, const char* what) { KESTRIN_ASSERT(r == VK_SUCCESS, what); }

// The masks are half floats: four channels, which is what the device layer offers and what
// the four-row textures use.
constexpr gpu::Format MASK_FORMAT = gpu::Format::Rgba16Float;

// Premultiplied colour over what is there.
VkPipelineColorBlendAttachmentState over() {
    VkPipelineColorBlendAttachmentState b = gpu::replace_all();
    b.blendEnable = VK_TRUE;
    b.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    b.colorBlendOp = VK_BLEND_OP_ADD;
    b.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    b.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    b.alphaBlendOp = VK_BLEND_OP_ADD;
    return b;
}

// A window covers every pixel whole outside the squares of side c at its corners, c being its
// corners' radius rounded up (as the corners' vertex shader has it). None when the window is
// off the output's pixel grid, which softens its edges too, or the squares overlap.
std::optional<std::uint32_t> corner_side(const WindowUniforms& u) {
    const auto on_grid = [](float v) { return std::fabs(v) < 1e9f && std::floor(v) == v; };
    if (!on_grid(u.origin[0]) || !on_grid(u.origin[1]))
        return std::nullopt;
    const float c = std::ceil(std::min(u.radius, std::min(u.size[0] * 0.5f, u.size[1] * 0.5f)));
    if (!(c >= 0) || 2 * c > u.size[0] || 2 * c > u.size[1])
        return std::nullopt;
    return std::uint32_t(c);
}

// The copies of an opaque window's inside (the corners' squares left out) into the output,
// clipped to it.
std::vector<VkImageCopy> inside_copies(const WindowUniforms& u, std::uint32_t c, const gpu::Texture& output) {
    const std::int64_t ox = std::int64_t(u.origin[0]), oy = std::int64_t(u.origin[1]);
    const std::int64_t w = std::int64_t(u.size[0]), h = std::int64_t(u.size[1]), side = c;
    struct Part {
        std::int64_t x0, y0, x1, y1; // window pixels
    };
    const Part parts[] = {{0, side, w, h - side}, {side, 0, w - side, side}, {side, h - side, w - side, h}};
    std::vector<VkImageCopy> copies;
    for (const Part& p : parts) {
        const std::int64_t x0 = std::max(ox + p.x0, std::int64_t(0)),
                           y0 = std::max(oy + p.y0, std::int64_t(0));
        const std::int64_t x1 = std::min(ox + p.x1, std::int64_t(output.w)),
                           y1 = std::min(oy + p.y1, std::int64_t(output.h));
        if (x0 >= x1 || y0 >= y1)
            continue;
        VkImageCopy r{};
        r.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        r.dstSubresource = r.srcSubresource;
        r.srcOffset = {std::int32_t(x0 - ox), std::int32_t(y0 - oy), 0};
        r.dstOffset = {std::int32_t(x0), std::int32_t(y0), 0};
        r.extent = {std::uint32_t(x1 - x0), std::uint32_t(y1 - y0), 1};
        copies.push_back(r);
    }
    return copies;
}

// What one frame's draws hold on to until the GPU has run them.
struct FrameResources {
    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<gpu::Buffer>> uniforms;
    std::vector<std::shared_ptr<gpu::Texture>> textures;
    ~FrameResources() { vkDestroyDescriptorPool(device, pool, nullptr); }
};

} // namespace

struct Composer::State {
    std::shared_ptr<gpu::Device> dev;
    gpu::Format format;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE; // "desktop"
    VkSampler sampler = VK_NULL_HANDLE;       // "desktop shadow"
    VkSampler border = VK_NULL_HANDLE;        // the mask's: outside the window reads 0
    VkPipeline backdrop = VK_NULL_HANDLE, window = VK_NULL_HANDLE, window_shadow = VK_NULL_HANDLE,
               shadow = VK_NULL_HANDLE, mask = VK_NULL_HANDLE, blur_x = VK_NULL_HANDLE,
               blur_y = VK_NULL_HANDLE;
    // A window's corners (alone, or over its shadow) and its inside: unblended (an opaque
    // window's), over what is drawn, or over its shadow too.
    VkPipeline corners = VK_NULL_HANDLE, corners_shadow = VK_NULL_HANDLE, inside = VK_NULL_HANDLE,
               inside_over = VK_NULL_HANDLE, inside_shadow = VK_NULL_HANDLE;
    // An opaque window's shadow mask, from its coverage alone.
    VkPipeline mask_opaque = VK_NULL_HANDLE;
    // The backdrop texture made here: one the output can be copied from.
    std::weak_ptr<gpu::Texture> copyable_backdrop;
    // The window textures made here, which can be copied from too.
    std::vector<std::weak_ptr<gpu::Texture>> copyable_windows;
    // Per window, by the texture it draws and its mask's size: its shadow's mask and blur
    // targets, so a window inserted below or above the others leaves theirs as they were; made
    // again only when the mask's size changes, and let go with the window's texture. Later
    // frames write them after earlier ones read them: the barrier before each pass orders that
    // across submissions too. The mask and its horizontal blur hold four rows a texel (the
    // shader's channels), so the blurs read a quarter as many texels; the vertical blur writes
    // the blurred mask one row a texel.
    struct Shadow {
        std::weak_ptr<gpu::Texture> window;
        PixelSize size;
        std::shared_ptr<gpu::Texture> rows, blurred_rows, mask;
        std::uint64_t frame = 0; // the last frame that drew it
    };
    std::vector<Shadow> shadows;
    std::uint64_t masks_made = 0;
    std::uint64_t frame = 0;

    // The targets of `window`'s shadow at `size`: its own when it has them at that size,
    // otherwise made (taking the place of those of a texture that is gone). A texture drawn
    // twice in one frame has a second set: the frame's last pass reads every mask.
    Shadow& shadow_of(const std::shared_ptr<gpu::Texture>& window, PixelSize size) {
        const auto same = [&](const Shadow& s) {
            return s.frame != frame && !s.window.owner_before(window) && !window.owner_before(s.window) &&
                   !s.window.expired();
        };
        auto it = std::find_if(shadows.begin(), shadows.end(), same);
        if (it == shadows.end())
            it = std::find_if(shadows.begin(), shadows.end(),
                              [](const Shadow& s) { return s.window.expired(); });
        if (it == shadows.end())
            it = shadows.insert(shadows.end(), Shadow{});
        if (!same(*it) || !it->mask || it->size != size) {
            constexpr VkImageUsageFlags use =
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
            const std::uint32_t packed = (size.height + 3) / 4;
            *it = {window, size, dev->create_texture(size.width, packed, MASK_FORMAT, use),
                   dev->create_texture(size.width, packed, MASK_FORMAT, use),
                   dev->create_texture(size.width, size.height, MASK_FORMAT, use)};
            ++masks_made;
        }
        it->frame = frame;
        return *it;
    }

    ~State() {
        const VkDevice d = dev->handle;
        for (VkPipeline p : {backdrop, window, window_shadow, shadow, mask, blur_x, blur_y, corners,
                             corners_shadow, inside, inside_over, inside_shadow, mask_opaque})
            vkDestroyPipeline(d, p, nullptr);
        vkDestroySampler(d, sampler, nullptr);
        vkDestroySampler(d, border, nullptr);
        vkDestroyPipelineLayout(d, layout, nullptr);
        vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
    }

    VkShaderModule module(std::span<const uint32_t> code) const {
        return gpu::make_shader_module(dev->handle, code, "a desktop shader");
    }

    VkPipeline pipeline(std::span<const uint32_t> vs, std::span<const uint32_t> fs, gpu::Format target,
                        VkPipelineColorBlendAttachmentState blend, const char* what) {
        const VkShaderModule v = module(vs), f = module(fs);
        gpu::PipelineSpec spec;
        spec.vertex = v;
        spec.fragment = f;
        spec.blend = blend;
        spec.colour = gpu::vk_format(target);
        spec.layout = layout;
        spec.cache = dev->pipeline_cache();
        const VkPipeline p = gpu::make_graphics_pipeline(dev->handle, spec, what);
        vkDestroyShaderModule(dev->handle, v, nullptr);
        vkDestroyShaderModule(dev->handle, f, nullptr);
        return p;
    }

    void build() {
        const VkDevice d = dev->handle;
        const VkDescriptorSetLayoutBinding bindings[] = {
            {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            {2, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            // A window drawn over its shadow reads the shadow's blurred mask too.
            {3, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        };
        VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        set_info.bindingCount = 4;
        set_info.pBindings = bindings;
        check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layout), "the desktop layout");
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &set_layout;
        check(vkCreatePipelineLayout(d, &layout_info, nullptr, &layout), "the desktop pipeline layout");
        VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        sampler_info.magFilter = VK_FILTER_LINEAR;
        sampler_info.minFilter = VK_FILTER_LINEAR;
        sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        check(vkCreateSampler(d, &sampler_info, nullptr, &sampler), "the desktop shadow sampler");
        sampler_info.magFilter = VK_FILTER_NEAREST;
        sampler_info.minFilter = VK_FILTER_NEAREST;
        sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        sampler_info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        check(vkCreateSampler(d, &sampler_info, nullptr, &border), "the desktop mask sampler");

        backdrop = pipeline(VS_FULL, FS_BACKDROP, format, gpu::replace_all(), "the fs_backdrop pipeline");
        window = pipeline(VS_WINDOW, FS_WINDOW, format, over(), "the fs_window pipeline");
        window_shadow =
            pipeline(VS_WINDOW, FS_WINDOW_SHADOW, format, over(), "the fs_window_shadow pipeline");
        shadow = pipeline(VS_SHADOW, FS_SHADOW, format, over(), "the fs_shadow pipeline");
        corners = pipeline(VS_CORNERS, FS_WINDOW, format, over(), "the fs_window corners pipeline");
        corners_shadow =
            pipeline(VS_CORNERS, FS_WINDOW_SHADOW, format, over(), "the fs_window_shadow corners pipeline");
        inside = pipeline(VS_INSIDE, FS_WINDOW_INSIDE, format, gpu::replace_all(),
                          "the fs_window_inside pipeline");
        inside_over =
            pipeline(VS_INSIDE, FS_WINDOW_INSIDE, format, over(), "the fs_window_inside over pipeline");
        inside_shadow = pipeline(VS_INSIDE, FS_WINDOW_INSIDE_SHADOW, format, over(),
                                 "the fs_window_inside_shadow pipeline");
        mask = pipeline(VS_FULL, FS_MASK, MASK_FORMAT, gpu::replace_all(), "the fs_mask pipeline");
        mask_opaque =
            pipeline(VS_FULL, FS_MASK_OPAQUE, MASK_FORMAT, gpu::replace_all(), "the fs_mask_opaque pipeline");
        blur_x = pipeline(VS_FULL, FS_BLUR_X, MASK_FORMAT, gpu::replace_all(), "the fs_blur_x pipeline");
        blur_y = pipeline(VS_FULL, FS_BLUR_Y, MASK_FORMAT, gpu::replace_all(), "the fs_blur_y pipeline");
    }

    std::shared_ptr<gpu::Buffer> uniform(FrameResources& f, const WindowUniforms& u) {
        auto b = dev->create_buffer(sizeof u, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        std::memcpy(b->mapped, &u, sizeof u);
        f.uniforms.push_back(b);
        return b;
    }

    VkDescriptorSet set(FrameResources& f, const gpu::Buffer& u, const gpu::Texture& source, VkSampler with,
                        const gpu::Texture* shadow_mask = nullptr) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = f.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &set_layout;
        VkDescriptorSet s;
        check(vkAllocateDescriptorSets(dev->handle, &alloc, &s), "a desktop descriptor set");
        const VkDescriptorBufferInfo buffer{u.handle, 0, sizeof(WindowUniforms)};
        const VkDescriptorImageInfo image{VK_NULL_HANDLE, source.view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorImageInfo samp{with, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        const VkDescriptorImageInfo under{VK_NULL_HANDLE, shadow_mask ? shadow_mask->view : VK_NULL_HANDLE,
                                          VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet writes[4]{};
        for (std::uint32_t i = 0; i < 4; ++i) {
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = s;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
        }
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[0].pBufferInfo = &buffer;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes[1].pImageInfo = &image;
        writes[2].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        writes[2].pImageInfo = &samp;
        writes[3].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes[3].pImageInfo = &under;
        vkUpdateDescriptorSets(dev->handle, shadow_mask ? 4 : 3, writes, 0, nullptr);
        return s;
    }

    void draw(gpu::Encoder& e, VkPipeline p, VkDescriptorSet s, std::uint32_t vertices) {
        vkCmdBindPipeline(e.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
        vkCmdBindDescriptorSets(e.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &s, 0, nullptr);
        vkCmdDraw(e.cmd, vertices, 1, 0, 0);
    }
};

Composer::Composer(std::shared_ptr<gpu::Device> device, gpu::Format output_format)
    : s_(std::make_unique<State>()) {
    s_->dev = std::move(device);
    s_->format = output_format;
    s_->build();
}

Composer::~Composer() = default;

std::uint64_t Composer::shadow_masks_made() const { return s_->masks_made; }

std::shared_ptr<gpu::Texture> Composer::backdrop_texture(PixelSize size) {
    auto t = s_->dev->create_texture(size.width, size.height, s_->format,
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    s_->copyable_backdrop = t;
    return t;
}

std::shared_ptr<gpu::Texture> Composer::window_texture(PixelSize size) {
    auto t = s_->dev->create_texture(size.width, size.height, gpu::Format::Rgba8Srgb,
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    std::erase_if(s_->copyable_windows, [](const auto& w) { return w.expired(); });
    s_->copyable_windows.push_back(t);
    return t;
}

void Composer::compose(gpu::Encoder& e, const std::shared_ptr<gpu::Texture>& output,
                       const std::shared_ptr<gpu::Texture>& backdrop,
                       std::span<const ComposedWindow> windows) {
    State& s = *s_;
    ++s.frame;
    auto f = std::make_shared<FrameResources>();
    f->device = s.dev->handle;
    // Per window: its mask, two blurs, the shadow's bands, and the window (with the mask).
    const std::uint32_t sets = 1 + 5 * std::uint32_t(windows.size());
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets},
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, sets + std::uint32_t(windows.size())},
        {VK_DESCRIPTOR_TYPE_SAMPLER, sets}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = sets;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    check(vkCreateDescriptorPool(s.dev->handle, &pool_info, nullptr, &f->pool), "the desktop frame's pool");

    struct Drawn {
        VkDescriptorSet window = VK_NULL_HANDLE, shadow = VK_NULL_HANDLE;
        std::optional<std::uint32_t> corners; // drawn in parts: the corners' side
        bool opaque = false;
        bool copied = false; // an opaque window's inside copied in rather than drawn
    };
    const auto copyable = [&](const std::shared_ptr<gpu::Texture>& t) {
        return t->fmt == output->fmt &&
               std::any_of(s.copyable_windows.begin(), s.copyable_windows.end(),
                           [&](const std::weak_ptr<gpu::Texture>& m) { return m.lock() == t; });
    };
    std::vector<Drawn> drawn(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const ComposedWindow& w = windows[i];
        const auto u = s.uniform(*f, w.uniforms);
        e.keep(w.texture);
        drawn[i].corners = corner_side(w.uniforms);
        drawn[i].opaque = w.opaque;
        drawn[i].copied = w.opaque && drawn[i].corners && copyable(w.texture);
        if (!w.shadow) {
            drawn[i].window = s.set(*f, *u, *w.texture, s.sampler);
            continue;
        }
        const PixelSize size{std::uint32_t(w.uniforms.mask_size[0]), std::uint32_t(w.uniforms.mask_size[1])};
        const State::Shadow& cached = s.shadow_of(w.texture, size);
        const auto& mask = cached.mask;
        f->textures.push_back(cached.rows);
        f->textures.push_back(cached.blurred_rows);
        f->textures.push_back(mask);
        // Each pass writes every texel of its target: nothing to clear first.
        e.barrier();
        e.begin_pass(cached.rows, nullptr);
        s.draw(e, w.opaque ? s.mask_opaque : s.mask, s.set(*f, *u, *w.texture, s.border), 3);
        e.end_pass();
        e.barrier();
        e.begin_pass(cached.blurred_rows, nullptr);
        s.draw(e, s.blur_x, s.set(*f, *u, *cached.rows, s.sampler), 3);
        e.end_pass();
        e.barrier();
        e.begin_pass(mask, nullptr);
        s.draw(e, s.blur_y, s.set(*f, *u, *cached.blurred_rows, s.sampler), 3);
        e.end_pass();
        drawn[i].shadow = s.set(*f, *u, *mask, s.sampler);
        drawn[i].window = s.set(*f, *u, *w.texture, s.sampler, mask.get());
    }
    e.keep(backdrop);
    e.barrier();
    // A backdrop made here is copied in, which costs a software GPU a small part of drawing it.
    const bool copy = backdrop == s.copyable_backdrop.lock() && backdrop->w == output->w &&
                      backdrop->h == output->h && backdrop->fmt == output->fmt;
    if (copy) {
        VkImageCopy region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.extent = {output->w, output->h, 1};
        vkCmdCopyImage(e.cmd, backdrop->image, VK_IMAGE_LAYOUT_GENERAL, output->image,
                       VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        e.keep(output);
        e.barrier();
    }
    // Each opaque window's inside copied in ends the pass: windows above it draw over the copy.
    bool open = false;
    const auto begin = [&] {
        if (!open)
            e.begin_pass(output, nullptr);
        open = true;
    };
    if (!copy) {
        // The backdrop's pass draws no window: its uniforms only carry the output's size.
        WindowUniforms whole{};
        whole.out_size[0] = float(output->w);
        whole.out_size[1] = float(output->h);
        const auto u = s.uniform(*f, whole);
        begin();
        s.draw(e, s.backdrop, s.set(*f, *u, *backdrop, s.sampler), 3);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Drawn& d = drawn[i];
        begin();
        if (d.shadow)
            s.draw(e, s.shadow, d.shadow, 24);
        if (!d.corners) {
            s.draw(e, d.shadow ? s.window_shadow : s.window, d.window, 6);
            continue;
        }
        s.draw(e, d.shadow ? s.corners_shadow : s.corners, d.window, 24);
        if (!d.copied) {
            s.draw(e, d.opaque ? s.inside : d.shadow ? s.inside_shadow : s.inside_over, d.window, 18);
            continue;
        }
        const auto copies = inside_copies(windows[i].uniforms, *d.corners, *output);
        if (copies.empty())
            continue;
        e.end_pass();
        open = false;
        e.barrier();
        vkCmdCopyImage(e.cmd, windows[i].texture->image, VK_IMAGE_LAYOUT_GENERAL, output->image,
                       VK_IMAGE_LAYOUT_GENERAL, std::uint32_t(copies.size()), copies.data());
        e.keep(output);
        e.barrier();
    }
    if (open)
        e.end_pass();
    e.keep(f);
}

} // namespace quarn::desktop
