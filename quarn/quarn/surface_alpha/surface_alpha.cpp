/*
 * Records a full-screen pass that reads a premultiplied image and writes it with straight alpha.
 * The constructor builds the pipeline once, then a first Target holding the intermediate texture
 * and the descriptor set that points at it. That order matters, because the set is allocated with
 * the layout made for the pipeline. Each frame the renderer draws into intermediate() and draw()
 * then reads it; resize() swaps in a new Target while encoders that kept the old one hold it
 * alive.
 */
#include "quarn/quarn/surface_alpha/surface_alpha.hpp"

#include <algorithm>
#include <span>

#include "base/check.hpp"
#include "quarn/quarn/gpu/pipeline.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::surface_alpha {

namespace {

// The include sits inside the initialiser, so each .inc file must supply a list of 32-bit shader
// words.
const uint32_t VERT[] =
#include "straight_alpha.vert.inc"
    ;
const uint32_t FRAG[] =
#include "straight_alpha.frag.inc"
    ;

// Anything but VK_SUCCESS counts as a failure, including Vulkan's positive status codes.
void check(VkResult r, const char* what) { KESTRIN_ASSERT(r == VK_SUCCESS, what); }

// One intermediate with its own one-set pool, kept alive by every frame that reads it.
struct Target {
    // A plain handle that owns nothing: the device must still exist when the last holder lets the
    // target go.
    VkDevice device = VK_NULL_HANDLE;
    std::shared_ptr<gpu::Texture> texture;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE; // "alpha source"
    // Destroying the pool frees its set too. This body runs before the members are destroyed, so
    // the set goes before the texture it points at.
    ~Target() { vkDestroyDescriptorPool(device, pool, nullptr); }
};

} // namespace

bool needed(bool transparent, CompositeAlpha alpha, bool discrete_gpu) {
    return transparent && alpha == CompositeAlpha::PostMultiplied && !discrete_gpu;
}

struct AlphaSurface::State {
    std::shared_ptr<gpu::Device> dev;
    gpu::Format format;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE; // "alpha conversion"
    VkPipeline pipeline = VK_NULL_HANDLE;     // "straight alpha"
    std::shared_ptr<Target> target;
    std::uint32_t builds = 0;

    ~State() {
        // Gives up this hold on the target while dev is still alive; an encoder that kept it may
        // hold it longer. The pipeline has no such protection, so the GPU must be done with it by
        // now.
        target.reset();
        const VkDevice d = dev->handle;
        vkDestroyPipeline(d, pipeline, nullptr);
        vkDestroyPipelineLayout(d, layout, nullptr);
        vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
    }

    VkShaderModule module(std::span<const uint32_t> code) const {
        return gpu::make_shader_module(dev->handle, code, "the straight alpha shader");
    }

    void build_pipeline() {
        const VkDevice d = dev->handle;
        // One sampled image at binding 0 and no sampler, so the fragment shader has to fetch
        // texels directly. The binding and type must agree with the write in build_target.
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        set_info.bindingCount = 1;
        set_info.pBindings = &binding;
        check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layout), "the alpha source layout");
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &set_layout;
        check(vkCreatePipelineLayout(d, &layout_info, nullptr, &layout), "the alpha conversion layout");

        const VkShaderModule vert = module(VERT), frag = module(FRAG);
        // The pipeline is tied to this colour format, so the image passed to draw() must have it
        // too.
        pipeline = gpu::make_graphics_pipeline(
            d, {.vertex = vert, .fragment = frag, .colour = gpu::vk_format(format), .layout = layout},
            "the straight alpha pipeline");
        // Vulkan needs the modules only while the pipeline is being created.
        vkDestroyShaderModule(d, vert, nullptr);
        vkDestroyShaderModule(d, frag, nullptr);
    }

    void build_target(std::uint32_t w, std::uint32_t h) {
        auto t = std::make_shared<Target>();
        t->device = dev->handle;
        // The texture is drawn into by the renderer and sampled by the pass; the transfer bit also
        // lets it be copied from.
        t->texture = dev->create_texture(w, h, format,
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        // Room for exactly one set with one image. Each target has its own pool, so freeing an old
        // target never touches the set of the current one.
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &size;
        check(vkCreateDescriptorPool(dev->handle, &pool_info, nullptr, &t->pool), "the alpha source pool");
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = t->pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &set_layout;
        check(vkAllocateDescriptorSets(dev->handle, &alloc, &t->set), "the alpha source");
        // The layout named here must be the one the image is in when the pass reads it.
        const VkDescriptorImageInfo image{VK_NULL_HANDLE, t->texture->view, VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = t->set;
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        write.pImageInfo = &image;
        // The set is written once, before any use. A resize makes a new set instead of rewriting
        // this one, which a recorded frame may still read.
        vkUpdateDescriptorSets(dev->handle, 1, &write, 0, nullptr);
        // Replaced only once the new target is complete. The old one is destroyed here unless an
        // encoder still keeps it.
        target = std::move(t);
        ++builds;
    }
};

AlphaSurface::AlphaSurface(std::shared_ptr<gpu::Device> device, gpu::Format format, std::uint32_t width,
                           std::uint32_t height)
    : s_(std::make_unique<State>()) {
    s_->dev = std::move(device);
    s_->format = format;
    s_->build_pipeline();
    // Vulkan does not allow an image with a zero side, so an empty window gets a 1 × 1
    // intermediate.
    s_->build_target(std::max(width, 1u), std::max(height, 1u));
}

AlphaSurface::~AlphaSurface() = default;

// The reference points into the current target, so fetch it again after a resize that changes the
// size.
const std::shared_ptr<gpu::Texture>& AlphaSurface::intermediate() const { return s_->target->texture; }

std::uint32_t AlphaSurface::builds() const { return s_->builds; }

void AlphaSurface::resize(std::uint32_t width, std::uint32_t height) {
    // Raised to 1 before the comparison, so a resize to 0 × 0 on a 1 × 1 intermediate changes
    // nothing.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    const auto& t = *s_->target->texture;
    if (t.w == width && t.h == height)
        return;
    s_->build_target(width, height);
}

void AlphaSurface::draw(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target) {
    const float clear[4] = {0, 0, 0, 0};
    encoder.barrier(); // the renderer's pass wrote the intermediate
    encoder.begin_pass(target, clear);
    vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s_->pipeline);
    vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s_->layout, 0, 1, &s_->target->set,
                            0, nullptr);
    // Three vertices with no vertex buffer bound: the vertex shader must work out the covering
    // triangle from the vertex index.
    vkCmdDraw(encoder.cmd, 3, 1, 0, 0);
    encoder.end_pass();
    // The encoder shares ownership of the target, so a later resize can't destroy the texture or
    // set while this frame needs them.
    encoder.keep(s_->target);
}

} // namespace quarn::surface_alpha
