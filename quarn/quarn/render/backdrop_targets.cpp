// Backdrop blurs and effect slots on the GPU: the copy of what is drawn under them, the pyramid
// that blurs it, and the pass that stops at each such record to copy, blur and draw the panel
// before it goes on.

#include <cmath>

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/render/renderer_state.hpp"

namespace quarn::render {

namespace {

// One fragment module serves both reducing and enlarging; a specialization constant tells the two
// pipelines apart.
const uint32_t BACKDROP_FRAG[] =
#include "backdrop.frag.inc"
    ;
const uint32_t BACKDROP_VERT[] =
#include "backdrop.vert.inc"
    ;
const uint32_t BACKDROP_COMPOSITE_FRAG[] =
#include "backdrop_composite.frag.inc"
    ;

constexpr VkImageUsageFlags LEVEL_USAGE = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
// Copies are filled by an image copy, hence the transfer bit, but also cleared through a render
// pass when the target is a layer, so they stay colour attachments too.
constexpr VkImageUsageFlags COPY_USAGE = LEVEL_USAGE | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
constexpr uint32_t PASS_BYTES = sizeof(backdrop::Pass);
// The struct is pushed byte for byte as push constants, so its size is part of the contract with
// the shaders. Vulkan guarantees room for 128 bytes.
static_assert(PASS_BYTES == 64);

// Half-open: x1 and y1 lie one past the last pixel. Call vk() after checking empty(), since an
// inverted rectangle would wrap to a huge unsigned extent.
struct PixelRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    VkRect2D vk() const { return {{x0, y0}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}}; }
};

// A window-pixel rectangle floored and ceiled, moved to a target at `origin`, within its size.
PixelRect in_target(F4 r, float origin_x, float origin_y, uint32_t w, uint32_t h) {
    // Clamping both ends collapses a rectangle outside the target to zero width. For example, x
    // from 100.4 to 300.2 with origin 64 in a wide enough target becomes 36 to 237.
    const auto at = [](float v, float origin, uint32_t size) {
        return int32_t(num::clamp(v - origin, 0, float(size)));
    };
    return {at(std::floor(r.x), origin_x, w), at(std::floor(r.y), origin_y, h),
            at(std::ceil(r.z), origin_x, w), at(std::ceil(r.w), origin_y, h)};
}

// Rectangles that don't meet come out inverted, which empty() reports as empty.
PixelRect intersect(PixelRect a, PixelRect b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

} // namespace

// Copies are keyed by format alone, so targets of the same format share one. Null means
// prepare_effects made no copy for this format, and draw_effect then skips the record.
EffectBackdrop* Renderer::State::effect_backdrop(gpu::Format format) {
    for (EffectBackdrop& b : effect_backdrops)
        if (b.format == format)
            return &b;
    return nullptr;
}

// Must run before the passes that call draw_effect: it makes the copies, picks the records to
// blur, sizes the shared pyramid and computes the uniforms. The entries keep indices into `list`,
// which draw_effect later matches against the index it is given.
void Renderer::State::prepare_effects(std::span<const Instance> list, uint32_t width, uint32_t height) {
    // These four counters are per frame; the pyramid's size and creation count carry over.
    effect_stats.prepared = effect_stats.drawn = effect_stats.copies = effect_stats.blur_passes = 0;
    backdrop_entries.clear();
    bool blur = false, copy = false;
    for (uint32_t i : effects) {
        blur = blur || list[i].kind() == BackdropBlur;
        // A blur needs a copy in every case, an effect slot when its params.x isn't zero.
        copy = copy || list[i].kind() == BackdropBlur || list[i].params.x != 0.0f;
    }
    if (!copy)
        return;
    // A copy for every format drawn to: the frame's and, with layers, the layers'.
    const uint32_t vw = std::max(width, 1u), vh = std::max(height, 1u);
    const auto ensure = [&](gpu::Format f) {
        EffectBackdrop* b = effect_backdrop(f);
        if (!b)
            b = &effect_backdrops.emplace_back(EffectBackdrop{f, nullptr, nullptr});
        // Copies are as large as the window, at least 1 × 1. A new texture makes the old reduce
        // set stale, because that set names the previous texture's view; it is dropped here and
        // made again below once a blur needs it.
        if (!b->texture || b->texture->w != vw || b->texture->h != vh) {
            b->texture = dev->create_texture(vw, vh, f, COPY_USAGE);
            b->reduce.reset();
        }
    };
    for (const Programs& p : programs)
        if (!p.additive)
            ensure(p.format);
    // Harmless when a program already draws in this format: ensure finds the existing entry.
    if (has_layers)
        ensure(LAYER_FORMAT);
    // Effect slots need nothing beyond the copies, so the pyramid and its pipelines aren't made
    // for them.
    if (!blur || width == 0 || height == 0)
        return;

    make_backdrop_resources();
    uint32_t ordinal = 0, need_w = 0, need_h = 0;
    for (uint32_t i : effects) {
        if (list[i].kind() != BackdropBlur)
            continue;
        // The post-increment lets ordinals 0 to 3 through and stops at the fifth blur. A record
        // whose plan turns out empty still uses up one of the four places.
        if (ordinal++ == backdrop::MAX_RECORDS)
            break;
        if (auto p = backdrop::plan(list[i], width, height)) {
            // The passes stay blank for now: they depend on the pyramid's final size, known once
            // all the needs have been compared.
            backdrop_entries.push_back(BackdropEntry{i, *p, {}});
            need_w = std::max(need_w, p->need_w);
            need_h = std::max(need_h, p->need_h);
        }
    }
    if (backdrop_entries.empty())
        return;
    Backdrops& b = *backdrops;
    // All panels of the frame use this one pyramid in turn, so each side is the largest any of
    // them needs.
    size_pyramid(backdrop::pyramid_side(need_w, b.side_w, width),
                 backdrop::pyramid_side(need_h, b.side_h, height));
    for (BackdropEntry& e : backdrop_entries)
        e.passes = backdrop::passes(e.plan, b.side_w, b.side_h, width, height);
    // Fills in the sets that are missing, either for a new copy or for one that was resized.
    for (EffectBackdrop& c : effect_backdrops)
        if (!c.reduce)
            c.reduce = pair_set(b.level_layout, c.texture, b.stand_in);
    effect_stats.prepared = uint32_t(backdrop_entries.size());
    effect_stats.pyramid_w = b.side_w;
    effect_stats.pyramid_h = b.side_h;
}

void Renderer::State::make_backdrop_resources() {
    if (backdrops)
        return;
    Backdrops& b = backdrops.emplace();
    VkDevice d = dev->handle;
    const auto set_layout_of = [&](uint32_t textures, VkDescriptorSetLayout& out, const char* what) {
        VkDescriptorSetLayoutBinding bindings[2];
        for (uint32_t i = 0; i < textures; ++i)
            bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                           nullptr};
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = textures;
        info.pBindings = bindings;
        check(vkCreateDescriptorSetLayout(d, &info, nullptr, &out), what);
    };
    // A level pass reads two textures, its source and the finer level it blends with; the
    // composite reads just the finished blur.
    set_layout_of(2, b.level_layout, "the backdrop blur level bind group");
    set_layout_of(1, b.result_layout, "the backdrop blur result bind group");
    // Each pass's uniforms are pushed: they change with every pass of every panel.
    const VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, PASS_BYTES};
    const auto pipeline_layout_of = [&](std::span<const VkDescriptorSetLayout> sets, VkPipelineLayout& out) {
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        info.setLayoutCount = uint32_t(sets.size());
        info.pSetLayouts = sets.data();
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &push;
        check(vkCreatePipelineLayout(d, &info, nullptr, &out), "a backdrop blur layout");
    };
    const VkDescriptorSetLayout level_sets[1] = {b.level_layout};
    // The order fixes the set numbers: the frame's or layer's own set is 0, the blurred result is
    // 1. draw_effect binds them in the same order.
    const VkDescriptorSetLayout composite_sets[2] = {set_layout, b.result_layout};
    pipeline_layout_of(level_sets, b.level_pipeline_layout);
    pipeline_layout_of(composite_sets, b.composite_layout);
    VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler_info.magFilter = sampler_info.minFilter = VK_FILTER_LINEAR;
    // Filter taps beyond a texture's border repeat its edge texels instead of wrapping to the
    // opposite side.
    sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    check(vkCreateSampler(d, &sampler_info, nullptr, &b.sampler), "the backdrop blur sampler");
    // Fills the second binding of reducing passes, which have no finer level to blend but share
    // the two-texture layout.
    b.stand_in = dev->create_texture(1, 1, LAYER_FORMAT, LEVEL_USAGE);
    b.fullscreen = module(fullscreen_vertex());
    b.passes = module(BACKDROP_FRAG);
    b.composite_vert = module(BACKDROP_VERT);
    b.composite_frag = module(BACKDROP_COMPOSITE_FRAG);
    // The mode is passed as specialization constant 0, four bytes wide: 0 builds the reducing
    // pipeline, 1 the enlarging one.
    for (int32_t mode : {0, 1}) {
        const VkSpecializationMapEntry entry{0, 0, 4};
        const VkSpecializationInfo spec{1, &entry, 4, &mode};
        (mode == 0 ? b.reduce : b.enlarge) =
            gpu::make_graphics_pipeline(d,
                                        {.vertex = b.fullscreen,
                                         .fragment = b.passes,
                                         .fragment_constants = &spec,
                                         .colour = gpu::vk_format(LAYER_FORMAT),
                                         .layout = b.level_pipeline_layout,
                                         .cache = dev->pipeline_cache()},
                                        "a backdrop blur pipeline");
        ++counters.pipelines_built;
    }
}

// One pipeline per target format, since a pipeline is tied to the format of the attachment it
// draws to. The first panel drawn to a format builds it; later ones find it in the list.
VkPipeline Renderer::State::composite_pipeline(gpu::Format target) {
    Backdrops& b = *backdrops;
    for (const auto& [format, p] : b.composites)
        if (format == target)
            return p;
    const InstanceInput input;
    const VkPipeline p = gpu::make_graphics_pipeline(dev->handle,
                                                     {.vertex = b.composite_vert,
                                                      .fragment = b.composite_frag,
                                                      .input = &input.info,
                                                      .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                                      .blend = over_blend(false),
                                                      .colour = gpu::vk_format(target),
                                                      .layout = b.composite_layout,
                                                      .cache = dev->pipeline_cache()},
                                                     "the backdrop blur composite pipeline");
    ++counters.pipelines_built;
    b.composites.emplace_back(target, p);
    return p;
}

// Makes a descriptor set for one or two textures; `fine` may be null for a layout with a single
// binding. Needs make_backdrop_resources to have run, as it uses the sampler.
std::shared_ptr<Set> Renderer::State::pair_set(VkDescriptorSetLayout kind_layout,
                                               const std::shared_ptr<gpu::Texture>& source,
                                               const std::shared_ptr<gpu::Texture>& fine) {
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pool->handle;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &kind_layout;
    VkDescriptorSet handle;
    check(vkAllocateDescriptorSets(dev->handle, &alloc, &handle), "a descriptor set");
    // The set shares ownership of the pool and both textures, so none of them can go while
    // something still holds the set.
    auto set = std::shared_ptr<Set>(new Set{pool, handle, source, fine, nullptr});
    const VkDescriptorImageInfo images[2] = {
        {backdrops->sampler, source->view, VK_IMAGE_LAYOUT_GENERAL},
        {backdrops->sampler, fine ? fine->view : VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL}};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = handle;
    write.dstBinding = 0;
    // A write of two descriptors starting at binding 0 runs on into binding 1, as Vulkan allows
    // for consecutive bindings of the same kind. With no fine texture the count is 1, so the null
    // view is never read.
    write.descriptorCount = fine ? 2 : 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = images;
    vkUpdateDescriptorSets(dev->handle, 1, &write, 0, nullptr);
    return set;
}

// Recreates all levels when either side changes. Sets already handed to an encoder hold their own
// references to the old textures.
void Renderer::State::size_pyramid(uint32_t side_w, uint32_t side_h) {
    Backdrops& b = *backdrops;
    if (b.side_w == side_w && b.side_h == side_h)
        return;
    b.side_w = side_w;
    b.side_h = side_h;
    for (int k = 0; k < backdrop::LEVELS; ++k) {
        // Each level halves the one before: a side of 1024 gives 1024, 512 and so on down to 16 at
        // level 6.
        const uint32_t w = std::max(side_w >> k, 1u), h = std::max(side_h >> k, 1u);
        b.down[size_t(k)] = dev->create_texture(w, h, LAYER_FORMAT, LEVEL_USAGE);
        b.up[size_t(k)] = dev->create_texture(w, h, LAYER_FORMAT, LEVEL_USAGE);
    }
    // A separate loop, because a level's sets refer to the next coarser textures, which must exist
    // first. Level 0 has no reduce set here: it reads the backdrop copy, whose set belongs to that
    // copy's format.
    for (size_t k = 0; k < size_t(backdrop::LEVELS); ++k) {
        b.reduce_sets[k] = k > 0 ? pair_set(b.level_layout, b.down[k - 1], b.stand_in) : nullptr;
        const bool coarser = k + 1 < size_t(backdrop::LEVELS);
        // Two ways to enlarge into level k: from_down starts from the reduced level k + 1 and is
        // for the top of the chain; from_up continues from a level already enlarged. Both blend
        // with the reduced level k. The coarsest level is never enlarged into, so its entries stay
        // null.
        b.from_down[k] = coarser ? pair_set(b.level_layout, b.down[k + 1], b.down[k]) : nullptr;
        b.from_up[k] = coarser ? pair_set(b.level_layout, b.up[k + 1], b.down[k]) : nullptr;
    }
    // The enlarging chain ends in level 0 of `up`, which is what the composite samples.
    b.result = pair_set(b.result_layout, b.up[0], nullptr);
    ++effect_stats.pyramids_created;
}

// Called with a pass open on the target, and returns with one open. When there is work, it ends
// the pass, copies and perhaps blurs, then begins the pass again so later records draw on top.
void Renderer::State::draw_effect(PassState& pass, uint32_t index) {
    // A caller's pass can't be ended for a copy: its backdrop blurs and copies are skipped.
    if (!pass.target)
        return;
    gpu::Encoder& encoder = *pass.encoder;
    const Instance& record = mirror[index];
    EffectBackdrop* copy = effect_backdrop(pass.format);
    // The null colour asks for no clear, so what was drawn before the interruption stays. Viewport
    // and scissor are set again because the passes in between use their own.
    const auto resume = [&] {
        encoder.begin_pass(pass.target, nullptr);
        set_viewport(encoder, pass.w, pass.h);
        set_scissor(pass, pass.scissor);
    };
    const PixelRect whole{0, 0, int32_t(pass.w), int32_t(pass.h)};
    const PixelRect current = pass.scissor
                                  ? PixelRect{pass.scissor->offset.x, pass.scissor->offset.y,
                                              pass.scissor->offset.x + int32_t(pass.scissor->extent.width),
                                              pass.scissor->offset.y + int32_t(pass.scissor->extent.height)}
                                  : whole;
    if (record.kind() == EffectSlot) {
        // The slot's callback draws nothing here; it keeps its place and, when asked, a fresh
        // copy of what is under it.
        if (record.params.x == 0.0f || !copy)
            return;
        // Checked before the pass is ended, so a slot outside the target costs no interruption.
        if (in_target(record.clip, pass.origin_x, pass.origin_y, pass.w, pass.h).empty())
            return;
        encoder.end_pass();
        copy_backdrop(pass, *copy, record.clip);
        resume();
        return;
    }
    const auto entry = std::find_if(backdrop_entries.begin(), backdrop_entries.end(),
                                    [&](const BackdropEntry& e) { return e.index == index; });
    // There is no entry when the record came after the fourth blur or its region was empty.
    if (entry == backdrop_entries.end() || !copy || !copy->reduce)
        return;
    // A panel outside the pixels drawn anew keeps what it showed: nothing to blur.
    if (intersect(current, in_target(entry->plan.region, pass.origin_x, pass.origin_y, pass.w, pass.h))
            .empty())
        return;
    // Vulkan doesn't allow an image copy inside a render pass, and the blur needs passes of its
    // own.
    encoder.end_pass();
    copy_backdrop(pass, *copy, entry->plan.region);
    blur_backdrop(encoder, *copy, *entry);
    resume();
    // Limits the panel to pixels that are both being drawn anew and covered by the blurred region.
    const PixelRect cut =
        intersect(current, in_target(entry->plan.region, pass.origin_x, pass.origin_y, pass.w, pass.h));
    if (!cut.empty()) {
        Backdrops& b = *backdrops;
        vkCmdSetScissor(encoder.cmd, 0, 1, std::array{cut.vk()}.data());
        vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, composite_pipeline(pass.format));
        std::shared_ptr<Set> frame = default_set;
        // A layer has its own projection, so a panel inside one uses the layer's set, made here if
        // nothing has needed it yet.
        if (pass.layer >= 0) {
            Layer& layer = layer_records[size_t(pass.layer)];
            if (!layer.contents)
                layer.contents = make_set(main_glyphs, main_glyphs, layer.projection);
            frame = layer.contents;
        }
        const VkDescriptorSet sets[2] = {frame->handle, b.result->handle};
        vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, b.composite_layout, 0, 2, sets,
                                0, nullptr);
        // The same uniforms as the first reducing pass; the composite needs their `place`, which
        // says where the pyramid sits in the window.
        vkCmdPushConstants(encoder.cmd, b.composite_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, PASS_BYTES,
                           &entry->passes[backdrop::LEVELS]);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(encoder.cmd, 0, 1, &instances->handle, &offset);
        // Four strip vertices make the panel's quad. The first-instance argument selects the
        // record from the instance buffer, which is bound from its start.
        vkCmdDraw(encoder.cmd, 4, 1, 0, index);
        encoder.keep(frame);
        encoder.keep(b.result);
        encoder.keep(instances);
        // Puts back the pass's scissor, so that the records after the panel aren't cut to its
        // region.
        set_scissor(pass, pass.scissor);
    }
    ++effect_stats.drawn;
}

// Call it between passes: it opens one of its own for layers and records an image copy. `region`
// is in window pixels, for layers as well.
void Renderer::State::copy_backdrop(PassState& pass, EffectBackdrop& into, F4 region) {
    gpu::Encoder& encoder = *pass.encoder;
    // A layer's copy holds only what its target drew; the rest reads as transparent.
    if (pass.layer >= 0) {
        // The copy is shared by targets of one format, and a layer may cover just part of it;
        // without the clear, pixels from an earlier target would show through.
        const float transparent[4] = {0, 0, 0, 0};
        encoder.begin_pass(into.texture, transparent);
        encoder.end_pass();
    }
    // In the target's pixels, and placed in the copy at the same window pixels.
    const int32_t ox = int32_t(std::lround(pass.origin_x)), oy = int32_t(std::lround(pass.origin_y));
    PixelRect r = in_target(region, pass.origin_x, pass.origin_y, pass.w, pass.h);
    // Also keeps the destination inside the copy. With a layer origin of −20 and a copy 800 wide,
    // source x is held to 20 to 820, which lands on 0 to 800.
    r = intersect(r, PixelRect{-ox, -oy, int32_t(into.texture->w) - ox, int32_t(into.texture->h) - oy});
    if (r.empty())
        return;
    // Drawing to the target has to finish before the copy reads it; the barrier after the copy
    // does the same for the passes that sample the result.
    encoder.barrier();
    VkImageCopy c{};
    c.srcSubresource = c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.srcOffset = {r.x0, r.y0, 0};
    c.dstOffset = {r.x0 + ox, r.y0 + oy, 0};
    c.extent = {uint32_t(r.x1 - r.x0), uint32_t(r.y1 - r.y0), 1};
    vkCmdCopyImage(encoder.cmd, pass.target->image, VK_IMAGE_LAYOUT_GENERAL, into.texture->image,
                   VK_IMAGE_LAYOUT_GENERAL, 1, &c);
    encoder.keep(pass.target);
    encoder.keep(into.texture);
    encoder.barrier();
    ++effect_stats.copies;
}

// Reduces the copy down to level hi, then enlarges back to level 0, for 2 × hi + 1 passes: with hi
// = 4, five reducing and four enlarging. The pyramid is overwritten by each panel, so a panel must
// be composited before the next one is blurred.
void Renderer::State::blur_backdrop(gpu::Encoder& encoder, EffectBackdrop& from, const BackdropEntry& entry) {
    const Backdrops& b = *backdrops;
    const backdrop::Plan& plan = entry.plan;
    const auto run = [&](VkPipeline pipeline, const std::shared_ptr<gpu::Texture>& into, int level,
                         const std::shared_ptr<Set>& set, const backdrop::Pass& uniforms) {
        // Only the region at this level, and two texels round it for the filters' reach.
        const float texel = float(2u << level);
        // Turns a window coordinate into a texel of this level. At level 1 a texel spans 4 pixels,
        // so with origin 96 a right edge at 300 gives 51, then 53 with the margin.
        const auto edge = [&](float v, float origin, bool low, uint32_t size) {
            const float t = (v - origin) / texel;
            return int32_t(num::clamp(low ? std::floor(t) - 2 : std::ceil(t) + 2, 0, float(size)));
        };
        const PixelRect cut{edge(plan.region.x, float(plan.origin_x), true, into->w),
                            edge(plan.region.y, float(plan.origin_y), true, into->h),
                            edge(plan.region.z, float(plan.origin_x), false, into->w),
                            edge(plan.region.w, float(plan.origin_y), false, into->h)};
        encoder.begin_pass(into, nullptr);
        if (!cut.empty()) {
            vkCmdSetScissor(encoder.cmd, 0, 1, std::array{cut.vk()}.data());
            vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, b.level_pipeline_layout, 0,
                                    1, &set->handle, 0, nullptr);
            vkCmdPushConstants(encoder.cmd, b.level_pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               PASS_BYTES, &uniforms);
            vkCmdDraw(encoder.cmd, 3, 1, 0, 0);
        }
        encoder.end_pass();
        // The next pass, or the composite, samples what this one drew, so the writes must be
        // visible first.
        encoder.barrier();
        encoder.keep(set);
        ++effect_stats.blur_passes;
    };
    const int hi = plan.levels.hi;
    // Level 0 reads the window-sized copy, which needs the extra last entry of the passes instead
    // of entry 0.
    run(b.reduce, b.down[0], 0, from.reduce, entry.passes[backdrop::LEVELS]);
    for (int k = 1; k <= hi; ++k)
        run(b.reduce, b.down[size_t(k)], k, b.reduce_sets[size_t(k)], entry.passes[size_t(k)]);
    // The first step reads the reduced level hi, and its uniforms carry the blend weight; each
    // later step reads the level enlarged just before. As hi is at least 1, level 0 is always
    // written.
    for (int k = hi - 1; k >= 0; --k)
        run(b.enlarge, b.up[size_t(k)], k, k == hi - 1 ? b.from_down[size_t(k)] : b.from_up[size_t(k)],
            entry.passes[size_t(k)]);
}

// Does nothing if no blur was ever prepared. The GPU must have finished with these objects, as
// Vulkan requires before they are destroyed.
void Renderer::State::destroy_backdrops() {
    if (!backdrops)
        return;
    VkDevice d = dev->handle;
    Backdrops& b = *backdrops;
    for (VkPipeline p : {b.reduce, b.enlarge})
        vkDestroyPipeline(d, p, nullptr);
    for (const auto& [format, p] : b.composites)
        vkDestroyPipeline(d, p, nullptr);
    for (VkShaderModule m : {b.fullscreen, b.passes, b.composite_vert, b.composite_frag})
        vkDestroyShaderModule(d, m, nullptr);
    vkDestroyPipelineLayout(d, b.level_pipeline_layout, nullptr);
    vkDestroyPipelineLayout(d, b.composite_layout, nullptr);
    const VkDescriptorSetLayout layouts[2] = {b.level_layout, b.result_layout};
    // The sampler and set layouts are copied out because `b` dies with the reset below, while they
    // must outlast the sets it holds.
    const VkSampler sampler = b.sampler;
    // The bind groups go back to the pool before what they were made from.
    effect_backdrops.clear();
    backdrops.reset();
    vkDestroySampler(d, sampler, nullptr);
    for (VkDescriptorSetLayout l : layouts)
        vkDestroyDescriptorSetLayout(d, l, nullptr);
}

} // namespace quarn::render
