// Isolated layers on the GPU: a target per scope that needs one (kept while it still fits),
// the retained pool, drawing each layer's contents innermost first, its blur, and its
// composite into the parent's target or the frame.

#include <cmath>
#include <cstring>

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/render/renderer_state.hpp"

namespace quarn::render {

namespace {

const uint32_t FULLSCREEN_VERT[] =
#include "fullscreen.vert.inc"
    ;
const uint32_t GAUSSIAN_FRAG[] =
#include "gaussian.frag.inc"
    ;

// The gaussian program's uniforms (2080 bytes), one per pass at 256-byte aligned offsets.
struct TapUniforms {
    // Used width, used height, axis and tap count of the source. Together with mapping this is the
    // 32-byte head that blur_layer also passes as push constants.
    float config[4];
    float mapping[4];
    // Offset and weight sit in the first two floats of each entry; the other two pad it to the
    // 16-byte stride of a uniform array.
    float taps[layers::MAX_TAPS][4];
};
static_assert(sizeof(TapUniforms) == 2080);
// 2080 rounded up to a multiple of 256, the largest offset alignment Vulkan lets a device demand
// for uniform buffers. Pass 2 therefore starts at byte 4608.
constexpr uint32_t TAP_SLOT = 2304;

constexpr VkImageUsageFlags TARGET_USAGE = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

// Rounds a side up to a multiple of layers::ROUND, and at least to one full step. A layer that
// grows by a few pixels then often still fits the target it has.
uint32_t round_up(uint32_t v) {
    return std::max<uint32_t>(1, (v + layers::ROUND - 1) / layers::ROUND) * layers::ROUND;
}

uint64_t texture_bytes(const std::shared_ptr<gpu::Texture>& t) {
    return t ? uint64_t(t->w) * t->h * layers::TEXEL_BYTES : 0;
}

// Pipeline index of a gaussian variant.
enum Variant { Spread = 0, SpreadAdditive = 1, Reduce = 2, ReduceAdditive = 3, Enlarge = 4 };

} // namespace

std::span<const uint32_t> detail::fullscreen_vertex() { return FULLSCREEN_VERT; }

uint64_t Blur::bytes() const { return texture_bytes(scratch) + texture_bytes(reduced); }
uint64_t Layer::bytes() const { return texture_bytes(texture) + (blur ? blur->bytes() : 0); }

// Works from the current scopes, so scan must have filled them. The gaussian objects are built
// once, the first time a scope with blur turns up; gaussian_pipelines[0] marks them as done.
void Renderer::State::make_layer_pipelines() {
    allow(LAYER_FORMAT, false);
    if (std::any_of(scopes.begin(), scopes.end(), [](const auto& s) { return s.additive; }))
        allow(LAYER_FORMAT, true);
    const bool blur = std::any_of(scopes.begin(), scopes.end(), [](const auto& s) { return s.blur > 0; });
    if (!blur || gaussian_pipelines[0])
        return;
    VkDevice d = dev->handle;
    const VkDescriptorSetLayoutBinding bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 2;
    set_info.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &blur_set_layout),
          "the layer gaussian bind group");
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &blur_set_layout;
    // 32 bytes are the config and mapping vectors of TapUniforms; the taps come from the uniform
    // buffer at binding 1.
    const VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 32};
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    check(vkCreatePipelineLayout(d, &layout_info, nullptr, &blur_layout), "the layer gaussian layout");
    VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler_info.magFilter = sampler_info.minFilter = VK_FILTER_LINEAR;
    sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    check(vkCreateSampler(d, &sampler_info, nullptr, &linear), "a linear sampler");
    fullscreen = module(fullscreen_vertex());
    gaussian = module(GAUSSIAN_FRAG);

    // The order must match the Variant enum, since blur_layer indexes gaussian_pipelines with it.
    // Both members are 4 bytes wide, which the specialization entries below rely on for their
    // offsets 0 and 4.
    const struct {
        int32_t mode;
        VkBool32 additive;
    } variants[5] = {{0, VK_FALSE}, {0, VK_TRUE}, {2, VK_FALSE}, {2, VK_TRUE}, {3, VK_FALSE}};
    for (int v = 0; v < 5; ++v) {
        const VkSpecializationMapEntry entries[2] = {{0, 0, 4}, {1, 4, 4}};
        VkSpecializationInfo spec{2, entries, 8, &variants[v]};
        gaussian_pipelines[v] = gpu::make_graphics_pipeline(d,
                                                            {.vertex = fullscreen,
                                                             .fragment = gaussian,
                                                             .fragment_constants = &spec,
                                                             .colour = gpu::vk_format(LAYER_FORMAT),
                                                             .layout = blur_layout,
                                                             .cache = dev->pipeline_cache()},
                                                            "a layer gaussian pipeline");
        ++counters.pipelines_built;
    }
}

namespace {

// One pass's uniforms: the source's used size, the axis, the taps and the mapping.
TapUniforms tap_uniforms(float w, float h, float axis, std::span<const layers::Tap> taps, float mapping) {
    // Zero initialisation matters for the passes without taps, which send a count of 0 and leave
    // the array untouched.
    TapUniforms u{};
    u.config[0] = w;
    u.config[1] = h;
    u.config[2] = axis;
    u.config[3] = float(taps.size());
    u.mapping[0] = u.mapping[1] = mapping;
    for (size_t i = 0; i < taps.size(); ++i) {
        u.taps[i][0] = taps[i].offset;
        u.taps[i][1] = taps[i].weight;
    }
    return u;
}

} // namespace

// Decides for each scope whether it is skipped, reused, drawn inline or given a target, then
// brings the buffers and descriptor sets of the targets up to date. It has to run before
// render_layers and draw_scope, which read scopes, targeted, inlined and layer_records by the same
// index.
void Renderer::State::prepare_layers(std::span<const Instance> list, GlyphAtlas& atlas, uint32_t width,
                                     uint32_t height) {
    layer_stats.targets = 0;
    layer_stats.bytes = 0;
    layer_stats.passes = 0;
    if (!has_layers) {
        scopes.clear();
        targeted.clear();
        inlined.clear();
        return;
    }
    scopes = layers::scan(list, width, height);

    // Retained layers of the last frame wait in the pool for their keys.
    for (Layer& l : layer_records)
        if (l.retained && l.texture) {
            // Retained layers are found by key, because their index can change between frames. The
            // other records stay in place and offer their texture to whichever scope now has that
            // index.
            retained_pool.push_back(std::move(l));
            l = Layer{};
        }
    ++frame_number;
    layer_records.resize(scopes.size());
    targeted.assign(scopes.size(), false);
    inlined.assign(scopes.size(), false);
    std::vector<bool> reused(scopes.size(), false);
    const uint32_t max_side = std::min<uint32_t>(4096, dev->limits.maxImageDimension2D);
    uint64_t in_use = 0;
    const auto pool_bytes = [&] {
        uint64_t n = 0;
        for (const Layer& l : retained_pool)
            n += l.bytes();
        return n;
    };
    // Least recently used first, until `need` more bytes fit the budget.
    const auto evict = [&](uint64_t need) {
        // Counts the pool once and subtracts as it erases. With a budget of 100, 40 in use and 30
        // needed, a pool holding 50 shrinks until it holds 30 or less.
        uint64_t held = pool_bytes();
        while (!retained_pool.empty() && held + in_use + need > retained_budget) {
            auto oldest =
                std::min_element(retained_pool.begin(), retained_pool.end(),
                                 [](const Layer& a, const Layer& b) { return a.last_used < b.last_used; });
            held -= oldest->bytes();
            retained_pool.erase(oldest);
        }
    };

    for (size_t i = 0; i < scopes.size(); ++i) {
        layers::Scope& sc = scopes[i];
        Layer& rec = layer_records[i];
        // A reused parent already has this child in its texture, and an invisible parent hides it.
        // Setting the opacity to 0 passes the decision on to the child's own children, which works
        // because parents are handled before them.
        if (sc.parent >= 0 && (reused[size_t(sc.parent)] || scopes[size_t(sc.parent)].opacity == 0.0f))
            sc.opacity = 0;
        const uint32_t w = sc.width(), h = sc.height();
        // Such a scope ends up neither targeted nor inlined, so draw_scope leaves it out together
        // with its contents.
        if (w == 0 || h == 0 || sc.opacity == 0.0f) {
            sc.live = false;
            continue;
        }
        if (sc.retained) {
            auto entry = std::find_if(retained_pool.begin(), retained_pool.end(),
                                      [&](const Layer& l) { return l.key == sc.key; });
            // No instances between the opening and closing records. There is nothing to draw the
            // layer from, so a rendered texture is used even when the budget is exceeded.
            const bool empty = sc.end == sc.first + 1;
            if (entry != retained_pool.end() && entry->rendered &&
                (pool_bytes() + in_use <= retained_budget || empty)) {
                rec = std::move(*entry);
                retained_pool.erase(entry);
                // Not live means that render_layers passes it by; it is still targeted and so
                // still composited.
                reused[i] = true;
                sc.live = false;
            } else {
                // An entry that can't be shown as it is can still give its texture to a record
                // that has none. It leaves the pool either way, since this scope now stands for
                // the key.
                if (entry != retained_pool.end()) {
                    if (!rec.texture)
                        rec = std::move(*entry); // its texture is drawn again
                    retained_pool.erase(entry);
                }
                const uint64_t need = uint64_t(round_up(w)) * round_up(h) * layers::TEXEL_BYTES;
                // A layer too large for the side limit or the budget loses its retained status and
                // is handled as an ordinary one for this frame.
                if (round_up(w) > max_side || round_up(h) > max_side || in_use + need > retained_budget)
                    sc.retained = false;
                else
                    evict(need);
            }
        }
        if (!reused[i] && sc.inline_in(scopes)) {
            // Drawn straight into the surrounding pass by draw_scope, so it needs no texture,
            // buffers or sets.
            inlined[i] = true;
            continue;
        }
        targeted[i] = true;

        if (!reused[i]) {
            const uint32_t rw = round_up(w), rh = round_up(h);
            const auto& t = rec.texture;
            // Keeps a texture that is large enough and either has exactly the rounded size or
            // covers at most twice the needed area. For a 100 by 100 layer the limit is 20,000
            // texels: 128 by 128 stays, while 160 by 160 is replaced unless that is the rounded
            // size.
            const bool keep = t && t->w >= w && t->h >= h &&
                              ((t->w == rw && t->h == rh) || uint64_t(t->w) * t->h <= 2 * uint64_t(w) * h);
            if (!keep) {
                rec.texture = dev->create_texture(rw, rh, LAYER_FORMAT, TARGET_USAGE);
                // What depended on the old texture or projection buffer is dropped here. The
                // projection of -1 can't equal a real one, whose width and height are positive, so
                // the new buffer is sure to be written below.
                rec.valid_frame = 0;
                rec.projection = dev->create_buffer(
                    16, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
                rec.projection_value = F4{-1, -1, -1, -1};
                rec.contents.reset();
                rec.generation = UINT64_MAX;
                rec.composite_set.reset();
                rec.blur.reset();
                rec.rendered = false;
                ++layer_stats.created;
            }
            // The used size, which may be smaller than the texture. Viewports and blur passes go
            // by this, not by the texture's own size.
            rec.w = w;
            rec.h = h;
            // Origin and size of the target in window pixels. Instances keep their window
            // coordinates, and this maps them into the layer's texture.
            const F4 projection{sc.target.x0, sc.target.y0, float(w), float(h)};
            if (!(rec.projection_value == projection)) {
                write(rec.projection, 0, bytes_of(&projection, sizeof projection));
                rec.projection_value = projection;
            }
        }
        rec.retained = sc.retained;
        rec.key = sc.key;
        rec.last_used = frame_number;

        Instance composite;
        composite.rect = F4{sc.target.x0, sc.target.y0, float(w), float(h)};
        composite.fill = F4{0, 0, 0, sc.opacity};
        composite.params = F4{sc.additive ? 1.0f : 0.0f, float(LAYER), 0, 0};
        // The same fields that end_layer checks before folding: the angle in border.y, the pivot
        // in z and w.
        if (sc.turned)
            composite.border = F4{0, sc.angle, sc.pivot_x, sc.pivot_y};
        composite.clip = list[sc.first].clip;
        composite.fade = list[sc.first].fade;
        // A reused texture keeps the size it was drawn at. If a layer drawn at 200 by 100 now
        // covers 220 by 110, uv names the 200 by 100 source area so that it can be stretched over
        // the new rectangle.
        if (reused[i] &&
            (std::abs(float(rec.w) - float(w)) > 0.5f || std::abs(float(rec.h) - float(h)) > 0.5f))
            composite.uv = F4{0, 0, float(rec.w), float(rec.h)};
        if (!rec.composite)
            rec.composite = dev->create_buffer(
                sizeof(Instance), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                false);
        if (rec.composite_value != composite) {
            write(rec.composite, 0, bytes_of(&composite, sizeof composite));
            rec.composite_value = composite;
        }
        // Composited into the parent's target, or the window.
        const std::shared_ptr<gpu::Buffer> into =
            sc.parent >= 0 ? layer_records[size_t(sc.parent)].projection : nullptr;
        // A descriptor set refers to fixed objects, so it has to be made again when either the
        // texture or the parent's projection buffer has been replaced.
        if (!rec.composite_set || rec.composite_set->images != rec.texture ||
            rec.composite_set->uniforms != into)
            rec.composite_set = make_set(main_glyphs, rec.texture, into);

        // One pass for the contents plus two or four for a blur. A reused layer counts none.
        uint32_t passes = sc.live ? 1 : 0;
        if (sc.live && sc.blur > 0) {
            const layers::BlurPlan plan = layers::blur_plan(sc.blur, w, h);
            Blur& b = rec.blur ? *rec.blur : rec.blur.emplace();
            // The sets and uniforms depend on size, radius and blending, so an unchanged blur
            // skips all of this. A new target texture has already reset rec.blur and comes through
            // here as well.
            if (b.w != w || b.h != h || b.plan.radius != plan.radius || b.additive != sc.additive ||
                !b.uniforms) {
                b.plan = plan;
                b.w = w;
                b.h = h;
                b.additive = sc.additive;
                // As large as the target, because without reduction it receives a full-size pass.
                if (!b.scratch || b.scratch->w != rec.texture->w || b.scratch->h != rec.texture->h)
                    b.scratch =
                        dev->create_texture(rec.texture->w, rec.texture->h, LAYER_FORMAT, TARGET_USAGE);
                if (plan.reduced() &&
                    (!b.reduced || b.reduced->w < plan.reduced_w || b.reduced->h < plan.reduced_h))
                    b.reduced =
                        dev->create_texture(plan.reduced_w, plan.reduced_h, LAYER_FORMAT, TARGET_USAGE);
                if (!b.uniforms)
                    b.uniforms = dev->create_buffer(
                        4 * TAP_SLOT, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        false);
                std::vector<std::byte> bytes(4 * TAP_SLOT);
                const auto put = [&](int k, const TapUniforms& u) {
                    // Each pass goes into its own slot of the buffer, and its head is copied to
                    // b.pass for the push constants. The two copies must stay the same.
                    std::memcpy(bytes.data() + size_t(k) * TAP_SLOT, &u, sizeof u);
                    std::memcpy(&b.pass[k], &u, sizeof b.pass[k]);
                };
                std::shared_ptr<gpu::Texture> sources[4];
                if (plan.reduced()) {
                    // Shrink, spread along axis 0, spread along axis 1, enlarge. With a factor of
                    // 4, the first pass maps by 4 into the reduced size, the middle two by 1, and
                    // the last by 0.25 back to full size.
                    const auto taps = layers::blur_taps(plan.radius, plan.factor);
                    const float rw = float(plan.reduced_w), rh = float(plan.reduced_h);
                    put(0, tap_uniforms(float(w), float(h), 0, {}, plan.factor));
                    put(1, tap_uniforms(rw, rh, 0, taps, 1));
                    put(2, tap_uniforms(rw, rh, 1, taps, 1));
                    put(3, tap_uniforms(rw, rh, 0, {}, 1 / plan.factor));
                    // Each source is what the pass before it wrote. This order must match the
                    // targets in blur_layer, or a pass would read the texture it is drawing into.
                    sources[0] = rec.texture;
                    sources[1] = b.reduced;
                    sources[2] = b.scratch;
                    sources[3] = b.reduced;
                } else {
                    // Without reduction two full-size passes are enough; sources 2 and 3 stay null
                    // and get no set.
                    const auto taps = layers::blur_taps(plan.radius, 1);
                    put(0, tap_uniforms(float(w), float(h), 0, taps, 1));
                    put(1, tap_uniforms(float(w), float(h), 1, taps, 1));
                    sources[0] = rec.texture;
                    sources[1] = b.scratch;
                }
                write(b.uniforms, 0, bytes);
                for (int k = 0; k < 4; ++k)
                    b.sets[k] =
                        sources[k] ? make_blur_set(sources[k], b.uniforms, uint32_t(k) * TAP_SLOT) : nullptr;
            }
            passes += plan.reduced() ? 4 : 2;
        } else if (sc.live) {
            // The layer is drawn again without blur, so the blur textures go. A reused layer
            // doesn't come here and keeps its own.
            rec.blur.reset();
        }
        layer_stats.passes += passes;
        ++layer_stats.targets;
        // Counted as it goes, so the budget checks for later scopes see what the earlier ones
        // hold.
        in_use += rec.bytes();
        layer_stats.bytes += rec.bytes();
    }

    // What the paint step may find already drawn, and the pool back within its budget.
    evict(0);
    atlas.retained.clear();
    uint64_t retained_bytes = 0;
    for (const auto* group : {&layer_records, &retained_pool})
        for (const Layer& l : *group)
            if (l.retained && l.texture) {
                // Lists retained layers in use as well as those waiting in the pool, after
                // eviction, so no key is given out for a texture that has just been dropped.
                atlas.retained.emplace_back(l.key.a, l.key.b);
                retained_bytes += l.bytes();
            }
    layer_stats.retained_bytes = retained_bytes;
    if (std::find(targeted.begin(), targeted.end(), true) != targeted.end())
        make_layer_pipelines();
}

std::shared_ptr<Set> Renderer::State::make_blur_set(const std::shared_ptr<gpu::Texture>& source,
                                                    const std::shared_ptr<gpu::Buffer>& uniforms,
                                                    uint32_t offset) {
    // prepare_layers makes blur sets before its own closing call to make_layer_pipelines, so the
    // first blur has to create the layout and sampler here.
    if (!blur_set_layout)
        make_layer_pipelines();
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pool->handle;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &blur_set_layout;
    VkDescriptorSet handle;
    check(vkAllocateDescriptorSets(dev->handle, &alloc, &handle), "a descriptor set");
    // The set holds its pool, source texture and uniform buffer, so keeping the set keeps what it
    // refers to.
    auto set = std::shared_ptr<Set>(new Set{pool, handle, nullptr, source, uniforms});
    const VkDescriptorImageInfo image{linear, source->view, VK_IMAGE_LAYOUT_GENERAL};
    // The slot's offset is fixed in the set, which is why each pass has a set of its own and binds
    // it without dynamic offsets.
    const VkDescriptorBufferInfo buffer{uniforms->handle, offset, sizeof(TapUniforms)};
    VkWriteDescriptorSet writes[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                      {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
    for (uint32_t i = 0; i < 2; ++i) {
        writes[i].dstSet = handle;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[0].pImageInfo = &image;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[1].pBufferInfo = &buffer;
    vkUpdateDescriptorSets(dev->handle, 2, writes, 0, nullptr);
    return set;
}

// Picks the descriptor set for a batch drawn inside a layer, made on first use with the layer's
// projection. Overflow glyph pages come first, then images that have a texture; anything else
// falls back to the main glyph texture.
std::shared_ptr<Set> Renderer::State::layer_set(Layer& layer, const Batch& batch) {
    // A new atlas generation may have replaced the textures behind these sets, so both lists start
    // over at their current lengths.
    if (layer.generation != atlas_generation) {
        layer.image_sets.assign(images.size(), nullptr);
        layer.glyph_sets.assign(overflow.size(), nullptr);
        layer.generation = atlas_generation;
    }
    if (batch.glyph && batch.page < overflow.size()) {
        auto& set = layer.glyph_sets[batch.page];
        if (!set)
            set = make_set(overflow[batch.page].texture, overflow[batch.page].texture, layer.projection);
        return set;
    }
    if (!batch.glyph && batch.page < images.size() && images[batch.page].texture) {
        auto& set = layer.image_sets[batch.page];
        if (!set)
            set = make_set(main_glyphs, images[batch.page].texture, layer.projection);
        return set;
    }
    if (!layer.contents)
        layer.contents = make_set(main_glyphs, main_glyphs, layer.projection);
    return layer.contents;
}

// Goes through the scopes from last to first, so a nested layer is finished before its parent
// samples it. Without `how`, each live target is drawn whole.
void Renderer::State::render_layers(gpu::Encoder& encoder, const std::vector<LayerDraw>* how,
                                    std::span<const damage::Box> boxes) {
    const float transparent[4] = {0, 0, 0, 0};
    for (size_t i = scopes.size(); i-- > 0;) {
        const layers::Scope& sc = scopes[i];
        if (!targeted[i] || !sc.live)
            continue;
        const LayerDraw draw = how ? (*how)[i] : LayerDraw::Whole;
        Layer& rec = layer_records[i];
        // Notes the frame, list position and place for which the texture is valid. Skip clears the
        // frame instead, so the old contents don't pass for current.
        const auto up_to_date = [&] {
            rec.valid_frame = prepared;
            rec.valid_first = sc.first;
            rec.valid_box = sc.target;
        };
        if (draw == LayerDraw::Keep) {
            up_to_date(); // nothing in it changed
            continue;
        }
        if (draw == LayerDraw::Skip) {
            rec.valid_frame = 0;
            continue;
        }
        encoder.begin_pass(rec.texture, draw == LayerDraw::Whole ? transparent : nullptr);
        set_viewport(encoder, rec.w, rec.h);
        PassState pass{&encoder, LAYER_FORMAT, int(i), sc.additive, sc.target.x0, sc.target.y0, rec.w, rec.h};
        pass.target = rec.texture;
        if (draw == LayerDraw::Whole) {
            draw_span(pass, sc.first + 1, sc.end);
        } else {
            // What it held stays; each box is cleared and drawn again (in the target's pixels).
            const damage::Box within{0, 0, int32_t(rec.w), int32_t(rec.h)};
            const int32_t ox = int32_t(sc.target.x0), oy = int32_t(sc.target.y0);
            VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
            for (const damage::Box& box : boxes) {
                // Boxes come in window pixels. With the target's origin at (100, 50), the box (90,
                // 60) to (130, 80) becomes (-10, 10) to (30, 30) and is cut to (0, 10) to (30,
                // 30).
                const damage::Box b = intersect({box.x0 - ox, box.y0 - oy, box.x1 - ox, box.y1 - oy}, within);
                if (b.empty())
                    continue;
                const VkRect2D rect{{b.x0, b.y0}, {uint32_t(b.x1 - b.x0), uint32_t(b.y1 - b.y0)}};
                set_scissor(pass, rect);
                const VkClearRect area{rect, 0, 1};
                vkCmdClearAttachments(encoder.cmd, 1, &clear, 1, &area);
                // Left in window pixels, unlike the scissor, because the instances are in window
                // pixels too.
                pass.cull = box;
                draw_span(pass, sc.first + 1, sc.end);
            }
        }
        encoder.end_pass();
        // The contents must be finished before the blur or the parent's composite reads them.
        encoder.barrier();
        if (rec.blur)
            blur_layer(encoder, uint32_t(i));
        rec.rendered = true;
        up_to_date();
    }
}

// Runs the passes set up in prepare_layers. The last one writes back into rec.texture, so the
// composite set is the same with or without blur.
void Renderer::State::blur_layer(gpu::Encoder& encoder, uint32_t scope) {
    Layer& rec = layer_records[scope];
    const Blur& b = *rec.blur;
    const float transparent[4] = {0, 0, 0, 0};
    const auto pass = [&](int k, Variant variant, const std::shared_ptr<gpu::Texture>& into, uint32_t w,
                          uint32_t h) {
        encoder.begin_pass(into, transparent);
        set_viewport(encoder, w, h);
        vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, gaussian_pipelines[variant]);
        vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, blur_layout, 0, 1,
                                &b.sets[k]->handle, 0, nullptr);
        vkCmdPushConstants(encoder.cmd, blur_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 32, &b.pass[k]);
        // Three vertices and no vertex buffer: the fullscreen shader makes its own positions.
        vkCmdDraw(encoder.cmd, 3, 1, 0, 0);
        encoder.end_pass();
        encoder.barrier();
        // Vulkan needs bound objects to outlive the commands that use them, and a later
        // prepare_layers may replace these sets.
        encoder.keep(b.sets[k]);
        encoder.keep(b.uniforms);
    };
    if (b.plan.reduced()) {
        const uint32_t rw = b.plan.reduced_w, rh = b.plan.reduced_h;
        // The additive variant is needed just for the first pass, which reads the layer's own
        // contents; the later ones read what a gaussian pass wrote.
        pass(0, b.additive ? ReduceAdditive : Reduce, b.reduced, rw, rh);
        pass(1, Spread, b.scratch, rw, rh);
        pass(2, Spread, b.reduced, rw, rh);
        pass(3, Enlarge, rec.texture, rec.w, rec.h);
    } else {
        pass(0, b.additive ? SpreadAdditive : Spread, b.scratch, rec.w, rec.h);
        pass(1, Spread, rec.texture, rec.w, rec.h);
    }
}

// Draws a nested scope at its place in the parent's pass, either as its contents under a scissor
// or as one composited quad.
void Renderer::State::draw_scope(PassState& pass, uint32_t index) {
    const layers::Scope& sc = scopes[index];
    gpu::Encoder& encoder = *pass.encoder;
    if (inlined[index]) {
        const std::optional<VkRect2D> before = pass.scissor;
        if (!(sc.clip == NO_CLIP)) {
            const auto clamp_x = [&](float v) {
                return int32_t(num::clamp(v - pass.origin_x, 0, float(pass.w)));
            };
            const auto clamp_y = [&](float v) {
                return int32_t(num::clamp(v - pass.origin_y, 0, float(pass.h)));
            };
            // Rounds outward so that partly covered pixels stay inside. A clip from x 10.4 to 20.2
            // in a target starting at 4 gives 6 to 17.
            int32_t x0 = clamp_x(std::floor(sc.clip.x)), y0 = clamp_y(std::floor(sc.clip.y));
            int32_t x1 = clamp_x(std::ceil(sc.clip.z)), y1 = clamp_y(std::ceil(sc.clip.w));
            if (before) { // within the scissor the pass draws in
                x0 = std::max(x0, before->offset.x);
                y0 = std::max(y0, before->offset.y);
                x1 = std::min(x1, before->offset.x + int32_t(before->extent.width));
                y1 = std::min(y1, before->offset.y + int32_t(before->extent.height));
            }
            // Rectangles that don't meet would give a negative size, which would wrap to a huge
            // unsigned one; 0 draws nothing.
            set_scissor(pass,
                        VkRect2D{{x0, y0}, {uint32_t(std::max(x1 - x0, 0)), uint32_t(std::max(y1 - y0, 0))}});
        }
        draw_span(pass, sc.first + 1, sc.end);
        // Puts the outer scissor back, so the siblings that follow aren't cut to this scope's
        // clip.
        if (!(sc.clip == NO_CLIP))
            set_scissor(pass, before);
        return;
    }
    if (!targeted[index])
        return;
    Layer& rec = layer_records[index];
    // The composite replaces the bound pipeline, set and vertex buffer, so draws after it can't
    // count on the earlier bindings.
    vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      pipeline(programs_for(pass.format, pass.additive), LAYER));
    vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1,
                            &rec.composite_set->handle, 0, nullptr);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(encoder.cmd, 0, 1, &rec.composite->handle, &offset);
    vkCmdDraw(encoder.cmd, 4, 1, 0, 0);
    encoder.keep(rec.composite_set);
    encoder.keep(rec.composite);
}

// Gives one entry per scope, in scope order. A reused layer counts as a target but not as live,
// and so shows no blur passes even if its texture was blurred when it was drawn.
std::vector<LayerInfo> Renderer::layer_info() const {
    const State& s = *s_;
    std::vector<LayerInfo> out;
    for (size_t i = 0; i < s.scopes.size(); ++i) {
        LayerInfo info;
        info.target = s.targeted[i];
        info.live = s.scopes[i].live && info.target;
        if (info.target) {
            const Layer& rec = s.layer_records[i];
            info.width = rec.w;
            info.height = rec.h;
            if (info.live && rec.blur) {
                info.blur_passes = rec.blur->plan.reduced() ? 4 : 2;
                info.work_width = rec.blur->plan.reduced_w;
                info.work_height = rec.blur->plan.reduced_h;
            }
        }
        out.push_back(info);
    }
    return out;
}

} // namespace quarn::render
