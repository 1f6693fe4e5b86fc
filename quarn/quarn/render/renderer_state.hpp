#pragma once
// The renderer's state, shared by the files that make up the renderer (frame preparation and
// drawing, isolated layers). Only the renderer's own .cpp files include this header.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/gpu/pipeline.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/backdrop.hpp"
#include "quarn/quarn/render/damage.hpp"
#include "quarn/quarn/render/layers.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/render/surface_renderer.hpp"
#include "quarn/staging/staging.hpp"

namespace quarn::render {

namespace detail {

constexpr uint32_t FIRST_CAPACITY = 256;
constexpr size_t DIFF_CHUNK = 64;
constexpr uint32_t RUN_GAP = 64;

inline void check(VkResult r, const char* what) { KESTRIN_ASSERT(r == VK_SUCCESS, what); }

inline std::span<const std::byte> bytes_of(const void* p, size_t n) {
    return {static_cast<const std::byte*>(p), n};
}

// Descriptor sets go back to their pool only when no recorded frame can still use them.
struct Pool {
    VkDevice device;
    VkDescriptorPool handle;
    ~Pool() { vkDestroyDescriptorPool(device, handle, nullptr); }
};
struct Set {
    std::shared_ptr<Pool> pool;
    VkDescriptorSet handle;
    std::shared_ptr<gpu::Texture> glyphs, images; // what it binds
    std::shared_ptr<gpu::Buffer> uniforms;
    ~Set() { vkFreeDescriptorSets(pool->device, pool->handle, 1, &handle); }
};

struct Page {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<Set> set;
};

// The textures and uniforms of one layer blur, made for one size, radius and flag.
struct Blur {
    std::shared_ptr<gpu::Texture> scratch, reduced;
    std::shared_ptr<gpu::Buffer> uniforms; // four tap uniforms, one per pass
    std::shared_ptr<Set> sets[4];
    F4 pass[4][2]; // each pass's config and mapping, pushed as constants
    layers::BlurPlan plan;
    uint32_t w = 0, h = 0;
    bool additive = false;
    uint64_t bytes() const;
};

// One layer's target and what draws into it and out of it; kept by scope index from frame to
// frame, or by key in the retained pool.
struct Layer {
    std::shared_ptr<gpu::Texture> texture; // sides rounded up to 64
    uint32_t w = 0, h = 0;                 // the size its contents were drawn at
    std::shared_ptr<gpu::Buffer> projection;
    F4 projection_value{-1, -1, -1, -1};
    std::shared_ptr<gpu::Buffer> composite; // the one-instance vertex buffer
    std::optional<Instance> composite_value;
    std::shared_ptr<Set> contents;
    std::vector<std::shared_ptr<Set>> image_sets, glyph_sets;
    uint64_t generation = UINT64_MAX;
    std::shared_ptr<Set> composite_set;
    std::optional<Blur> blur;
    bool retained = false;
    layers::Key key;
    uint64_t last_used = 0;
    bool rendered = false;
    // What the texture holds, so a kept frame draws only what changed into it: the frame of
    // the renderer's frame count `valid_frame` (0: none), for the scope whose kind-8 record was
    // at `valid_first`, over `valid_box`.
    uint64_t valid_frame = 0;
    uint32_t valid_first = 0;
    layers::Box valid_box;
    uint64_t bytes() const;
};

// How a layer's target is brought up to date in a frame: drawn whole, drawn again in the
// frame's boxes, or not drawn (nothing shows it), holding this layer as it was (`Keep`) or not.
enum class LayerDraw : uint8_t { Whole, Boxes, Keep, Skip };

inline constexpr gpu::Format LAYER_FORMAT = gpu::Format::Rgba16Float;

// Instance kinds below this have a program of their own; the rest draw nothing.
inline constexpr int PROGRAM_KINDS = 12;

// The program that draws an instance, read from its kind as the uber program's branches read
// it; -1 for records that draw nothing (scope ends, effect slots, kinds past the last).
inline int program_kind(const Instance& in) {
    const float k = in.params.y;
    if (k == 8.0f)
        return LAYER;
    if (k > 11.5f || (k > 7.5f && k < 9.5f))
        return -1;
    for (int below = 0; below < 8; ++below)
        if (k < float(below) + 0.5f)
            return below;
    return k < 10.5f ? DashedRing : GradientStop;
}

// The uber pipelines for one target format and blending, one per program kind, each built when
// its kind is first drawn: a frame builds only the kinds it holds.
struct Programs {
    gpu::Format format;
    bool additive = false;
    std::array<VkPipeline, PROGRAM_KINDS> by_kind{};
};

// The uber fragment program built for one program kind.
std::span<const uint32_t> uber_fragment(int kind);
// One triangle covering the target, for passes that work from the fragment's position.
std::span<const uint32_t> fullscreen_vertex();

// Viewport and scissor over the top-left w × h of the target.
inline void set_viewport(gpu::Encoder& e, uint32_t w, uint32_t h) {
    const VkViewport viewport{0, 0, float(w), float(h), 0, 1};
    const VkRect2D scissor{{0, 0}, {w, h}};
    vkCmdSetViewport(e.cmd, 0, 1, &viewport);
    vkCmdSetScissor(e.cmd, 0, 1, &scissor);
}

// Instances [first, end) of one program kind.
struct KindRun {
    uint32_t first, end;
    int kind;
};

// Where a range is being drawn: the frame, or one layer's target.
struct PassState {
    gpu::Encoder* encoder;
    gpu::Format format;
    int layer = -1; // scope index
    bool additive = false;
    float origin_x = 0, origin_y = 0;
    uint32_t w = 0, h = 0;
    std::optional<VkRect2D> scissor;
    // The texture drawn to when the renderer owns the pass and may end and resume it (for a
    // backdrop copy); none in a caller's pass.
    std::shared_ptr<gpu::Texture> target;
    // Drawing one box of a kept frame (window pixels): records that reach no pixel of it are
    // left out.
    std::optional<damage::Box> cull;
};

// The instance record as vertex input: one binding advanced per instance, eight attributes.
struct InstanceInput {
    VkVertexInputBindingDescription binding{0, sizeof(Instance), VK_VERTEX_INPUT_RATE_INSTANCE};
    VkVertexInputAttributeDescription attrs[8];
    VkPipelineVertexInputStateCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    InstanceInput() {
        for (uint32_t i = 0; i < 8; ++i)
            attrs[i] = {i, 0, i == 7 ? VK_FORMAT_R32G32B32A32_UINT : VK_FORMAT_R32G32B32A32_SFLOAT, i * 16};
        info.vertexBindingDescriptionCount = 1;
        info.pVertexBindingDescriptions = &binding;
        info.vertexAttributeDescriptionCount = 8;
        info.pVertexAttributeDescriptions = attrs;
    }
    InstanceInput(const InstanceInput&) = delete;
    InstanceInput& operator=(const InstanceInput&) = delete;
};

// Premultiplied "over" for colour and alpha alike; additive groups add (one + one).
inline VkPipelineColorBlendAttachmentState over_blend(bool additive) {
    VkPipelineColorBlendAttachmentState blend = gpu::replace_all();
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = additive ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = additive ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    return blend;
}

// A copy of what is drawn in one target format, read by backdrop blurs and effect slots.
struct EffectBackdrop {
    gpu::Format format;
    std::shared_ptr<gpu::Texture> texture; // the viewport's size
    std::shared_ptr<Set> reduce;           // reads it into the pyramid's level 0
};

// A backdrop blur prepared this frame.
struct BackdropEntry {
    uint32_t index; // of its record
    backdrop::Plan plan;
    std::array<backdrop::Pass, backdrop::LEVELS + 1> passes;
};

// The pyramid the backdrop blurs of a frame share, and what draws it.
struct Backdrops {
    VkDescriptorSetLayout level_layout = VK_NULL_HANDLE, result_layout = VK_NULL_HANDLE;
    VkPipelineLayout level_pipeline_layout = VK_NULL_HANDLE, composite_layout = VK_NULL_HANDLE;
    VkShaderModule fullscreen = VK_NULL_HANDLE, passes = VK_NULL_HANDLE;
    VkShaderModule composite_vert = VK_NULL_HANDLE, composite_frag = VK_NULL_HANDLE;
    VkPipeline reduce = VK_NULL_HANDLE, enlarge = VK_NULL_HANDLE;
    std::vector<std::pair<gpu::Format, VkPipeline>> composites;
    VkSampler sampler = VK_NULL_HANDLE;
    std::shared_ptr<gpu::Texture> stand_in; // the `fine` of passes that blend nothing
    uint32_t side_w = 0, side_h = 0;
    std::array<std::shared_ptr<gpu::Texture>, backdrop::LEVELS> down, up;
    // Reducing into level k from k − 1 (k ≥ 1); enlarging into k from down k + 1 or from up k + 1.
    std::array<std::shared_ptr<Set>, backdrop::LEVELS> reduce_sets, from_down, from_up;
    std::shared_ptr<Set> result;
};

// Uber pipelines built on a worker thread ahead of the frames that need them (ahead.cpp): a
// frame takes one that is done, waits for the one being built, and builds one still waiting
// itself.
struct Ahead {
    enum class State : uint8_t { Waiting, Building, Built, Taken };
    struct Job {
        gpu::Format format;
        int kind;
        State state = State::Waiting;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };
    std::mutex mutex;
    std::condition_variable built;
    std::vector<Job> jobs;
    bool stop = false;
    std::thread worker;
};

} // namespace detail

using namespace detail;

struct Renderer::State {
    std::shared_ptr<gpu::Device> dev;
    std::optional<quarn_staging::Staging> staging;
    uint64_t lost_frames = 0, lost_images = 0;

    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule vert = VK_NULL_HANDLE;
    std::array<VkShaderModule, PROGRAM_KINDS> frags{}; // by kind, made with its first pipeline
    VkSampler sampler = VK_NULL_HANDLE;
    std::shared_ptr<Pool> pool;

    gpu::Format format;
    std::vector<Programs> programs; // the formats drawn to: the current one and those added
    bool srgb_blend = false;

    std::shared_ptr<gpu::Buffer> globals;
    uint32_t projection_offset = 32;
    std::shared_ptr<gpu::Texture> main_glyphs, placeholder;
    std::shared_ptr<Set> default_set;
    std::vector<Page> overflow;
    std::vector<Page> images;
    uint64_t atlas_generation = 0;

    std::shared_ptr<gpu::Buffer> instances;
    uint32_t capacity = FIRST_CAPACITY;
    std::vector<Instance> mirror;
    uint32_t count = 0;
    bool structure_unchanged = false;
    std::vector<Batch> batches;
    std::vector<KindRun> runs;
    std::optional<std::pair<uint32_t, uint32_t>> viewport;
    std::optional<bool> cached_srgb;
    Counters counters;

    // Isolated layers.
    bool has_layers = false;
    std::vector<layers::Scope> scopes;
    std::vector<Layer> layer_records; // by scope index
    std::vector<Layer> retained_pool;
    std::vector<bool> targeted, inlined; // by scope index: drawn through a target, or in place
    uint64_t frame_number = 0;
    uint64_t retained_budget = layers::RETAINED_BUDGET;
    LayerStats layer_stats;
    VkDescriptorSetLayout blur_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout blur_layout = VK_NULL_HANDLE;
    VkShaderModule fullscreen = VK_NULL_HANDLE, gaussian = VK_NULL_HANDLE;
    VkPipeline gaussian_pipelines[5] = {}; // (MODE, ADDITIVE): (0,0) (0,1) (2,0) (2,1) (3,0)
    VkSampler linear = VK_NULL_HANDLE;

    // GPU springs: bind group 1 and the vertex stage that samples them.
    VkDescriptorSetLayout spring_layout = VK_NULL_HANDLE;
    VkShaderModule spring_vert = VK_NULL_HANDLE;
    std::shared_ptr<Set> spring_set;
    std::shared_ptr<gpu::Buffer> spring_nodes, spring_ids;
    uint32_t spring_count = 0;
    double settle = 0;

    // Backdrop blurs and effect slots (backdrop_targets.cpp).
    std::vector<uint32_t> effects; // indices of kind-12 and kind-13 records, in stream order
    std::vector<EffectBackdrop> effect_backdrops;
    std::vector<BackdropEntry> backdrop_entries;
    std::optional<Backdrops> backdrops;
    EffectStats effect_stats;

    // Native surfaces (made with the first frame that has one), and their draws by position in
    // the stream: indices into its draws, ordered by the instance they follow.
    std::unique_ptr<SurfaceRenderer> surfaces;
    std::vector<uint32_t> surface_order;

    std::unique_ptr<Ahead> ahead;

    // The frame kept from one `draw_retained` to the next (retained.cpp): its texture, what it
    // holds, and what of it the prepared frame changes.
    std::shared_ptr<gpu::Texture> kept;
    F4 kept_clear;
    bool kept_current = false; // holds the frame of the mirror, as the last prepare left it
    bool keeping = false;      // a retained frame is drawn: reaches are worked out every frame
    damage::Reach reach;       // of the mirror's frame
    uint64_t prepared = 0;     // frames prepared so far
    // Per record of the prepared frame: the record of the frame before it is the same as, or -1.
    std::vector<int32_t> kept_from;
    // The boxes the prepared frame differs in from the kept one; none: all of it.
    std::optional<std::vector<damage::Box>> changed;
    damage::Written written;    // atlas rows uploaded since the last prepare
    bool pages_changed = false; // image pages came, went or were made anew since then

    ~State() {
        stop_ahead();
        surfaces.reset();
        dev->poll(true);
        vkDeviceWaitIdle(dev->handle);
        dev->poll(true);
        VkDevice d = dev->handle;
        for (const Programs& p : programs)
            for (VkPipeline k : p.by_kind)
                vkDestroyPipeline(d, k, nullptr);
        for (VkPipeline p : gaussian_pipelines)
            vkDestroyPipeline(d, p, nullptr);
        destroy_backdrops();
        vkDestroyShaderModule(d, fullscreen, nullptr);
        vkDestroyShaderModule(d, gaussian, nullptr);
        vkDestroySampler(d, linear, nullptr);
        vkDestroyPipelineLayout(d, blur_layout, nullptr);
        layer_records.clear();
        retained_pool.clear();
        vkDestroyShaderModule(d, vert, nullptr);
        vkDestroyShaderModule(d, spring_vert, nullptr);
        spring_set.reset();
        for (VkShaderModule m : frags)
            vkDestroyShaderModule(d, m, nullptr);
        vkDestroySampler(d, sampler, nullptr);
        vkDestroyPipelineLayout(d, layout, nullptr);
        default_set.reset();
        overflow.clear();
        images.clear();
        pool.reset();
        vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
        vkDestroyDescriptorSetLayout(d, blur_set_layout, nullptr);
        vkDestroyDescriptorSetLayout(d, spring_layout, nullptr);
    }

    quarn_staging::Staging& belt() {
        if (!staging)
            staging.emplace(dev);
        return *staging;
    }

    // In pieces no larger than the chunks the belt keeps for reuse: a 10,000-instance list
    // (1.28 MB) in one piece would take a fresh 2 MB chunk on every changed frame and fault its
    // pages in again.
    void write(const std::shared_ptr<gpu::Buffer>& dst, uint64_t offset, std::span<const std::byte> data) {
        for (size_t at = 0; at < data.size(); at += quarn_staging::POOL_CHUNK_MAX)
            belt().write_buffer(
                dst, offset + at,
                data.subspan(at, std::min<size_t>(quarn_staging::POOL_CHUNK_MAX, data.size() - at)));
        counters.uploaded_bytes += data.size();
    }
    void write_rows(const std::shared_ptr<gpu::Texture>& dst, uint32_t y, std::span<const std::byte> data) {
        belt().write_texture_rows(dst, y, data);
        counters.uploaded_bytes += data.size();
    }

    VkShaderModule module(std::span<const uint32_t> code) {
        return gpu::make_shader_module(dev->handle, code, "a shader module");
    }

    VkPipeline build_pipeline(gpu::Format target, bool additive, int kind) {
        fragment(kind);
        const VkPipeline p = make_pipeline(target, additive, kind);
        ++counters.pipelines_built;
        return p;
    }

    // The uber fragment module of `kind`, made the first time it is asked for.
    VkShaderModule fragment(int kind) {
        if (!frags[size_t(kind)])
            frags[size_t(kind)] = module(uber_fragment(kind));
        return frags[size_t(kind)];
    }

    // Builds the pipeline from the modules already made; touches nothing else, so pipelines of
    // several kinds can be built at once.
    VkPipeline make_pipeline(gpu::Format target, bool additive, int kind) const {
        const InstanceInput input;
        // Layer composites move with what their contents already applied: the plain stage.
        return gpu::make_graphics_pipeline(dev->handle,
                                           {.vertex = spring_vert && kind != LAYER ? spring_vert : vert,
                                            .fragment = frags[size_t(kind)],
                                            .input = &input.info,
                                            .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                            .blend = over_blend(additive),
                                            .colour = gpu::vk_format(target),
                                            .layout = layout,
                                            .cache = dev->pipeline_cache()},
                                           "the uber pipeline");
    }

    // A bind group 0: globals, a glyph page, an image page (or a layer) and a projection, the
    // window's unless given.
    std::shared_ptr<Set> make_set(const std::shared_ptr<gpu::Texture>& glyphs,
                                  const std::shared_ptr<gpu::Texture>& page,
                                  const std::shared_ptr<gpu::Buffer>& projection = nullptr) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = pool->handle;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &set_layout;
        VkDescriptorSet handle;
        check(vkAllocateDescriptorSets(dev->handle, &alloc, &handle), "a descriptor set");
        auto set = std::shared_ptr<Set>(new Set{pool, handle, glyphs, page, projection});
        const VkDescriptorBufferInfo g{globals->handle, 0, 32};
        const VkDescriptorBufferInfo proj =
            projection ? VkDescriptorBufferInfo{projection->handle, 0, 16}
                       : VkDescriptorBufferInfo{globals->handle, projection_offset, 16};
        const VkDescriptorImageInfo a{sampler, glyphs->view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorImageInfo im{sampler, page->view, VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet writes[4];
        for (uint32_t i = 0; i < 4; ++i) {
            writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = handle;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
        }
        writes[0].descriptorType = writes[3].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[1].descriptorType = writes[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[0].pBufferInfo = &g;
        writes[3].pBufferInfo = &proj;
        writes[1].pImageInfo = &a;
        writes[2].pImageInfo = &im;
        vkUpdateDescriptorSets(dev->handle, 4, writes, 0, nullptr);
        return set;
    }

    // Lets the renderer draw to `target` with the given blending.
    void allow(gpu::Format target, bool additive) {
        if (!find_programs(target, additive))
            programs.push_back(Programs{target, additive, {}});
    }
    Programs* find_programs(gpu::Format target, bool additive) {
        for (Programs& p : programs)
            if (p.format == target && p.additive == additive)
                return &p;
        return nullptr;
    }
    Programs& programs_for(gpu::Format target, bool additive) {
        Programs* p = find_programs(target, additive);
        KESTRIN_ASSERT(p || additive, "Renderer::add_format first");
        KESTRIN_ASSERT(p, "prepared dissolve");
        return *p;
    }
    // The pipeline drawing `kind` (a program kind) with `p`, built the first time it is asked for
    // (or taken from those built ahead).
    VkPipeline pipeline(Programs& p, int kind) {
        VkPipeline& slot = p.by_kind[size_t(kind)];
        if (slot == VK_NULL_HANDLE && !p.additive)
            slot = take_ahead(p.format, kind);
        if (slot == VK_NULL_HANDLE)
            slot = build_pipeline(p.format, p.additive, kind);
        return slot;
    }
    // Pipelines built ahead (ahead.cpp): one done, the one being built once it is, or none.
    VkPipeline take_ahead(gpu::Format format, int kind);
    void build_ahead_jobs();
    void stop_ahead();

    void upload_instances(std::span<const Instance> list);
    void make_springs(const GpuSprings& springs);
    // Draws the surfaces placed right before instance `at` (`order` walks surface_order).
    void draw_surfaces_at(PassState& pass, uint32_t at);
    // Places each surface in the target it is drawn to: the innermost layer drawn through a
    // target that holds it, else the frame.
    void place_surfaces();
    // Instances [a, b) with no layer scope in them, stopping at each effect record and
    // drawing the surfaces among them.
    void draw_plain(PassState& pass, uint32_t a, uint32_t b);
    // Instances [a, b) with no layer scope or effect record in them, batch by batch.
    void draw_batches(PassState& pass, uint32_t a, uint32_t b);
    // Instances [a, b), whole scopes drawn inline or composited from their targets.
    void draw_span(PassState& pass, uint32_t a, uint32_t b);
    void set_scissor(PassState& pass, std::optional<VkRect2D> rect);

    // Isolated layers (layer_targets.cpp).
    void prepare_layers(std::span<const Instance> list, GlyphAtlas& atlas, uint32_t width, uint32_t height);
    // Every live layer drawn through a target, whole, or as `how` says (by scope index): only in
    // `boxes`, or not at all.
    void render_layers(gpu::Encoder& encoder, const std::vector<LayerDraw>* how = nullptr,
                       std::span<const damage::Box> boxes = {});
    void draw_scope(PassState& pass, uint32_t scope);
    std::shared_ptr<Set> layer_set(Layer& layer, const Batch& batch);
    void make_layer_pipelines();
    std::shared_ptr<Set> make_blur_set(const std::shared_ptr<gpu::Texture>& source,
                                       const std::shared_ptr<gpu::Buffer>& uniforms, uint32_t offset);
    void blur_layer(gpu::Encoder& encoder, uint32_t scope);
    void upload_page(const std::shared_ptr<gpu::Texture>& tex, GlyphPage& page);

    // Backdrop blurs and effect slots (backdrop_targets.cpp).
    void prepare_effects(std::span<const Instance> list, uint32_t width, uint32_t height);
    void make_backdrop_resources();
    void size_pyramid(uint32_t side_w, uint32_t side_h);
    VkPipeline composite_pipeline(gpu::Format target);
    std::shared_ptr<Set> pair_set(VkDescriptorSetLayout kind_layout,
                                  const std::shared_ptr<gpu::Texture>& source,
                                  const std::shared_ptr<gpu::Texture>& fine);
    EffectBackdrop* effect_backdrop(gpu::Format format);
    // An effect record met while drawing: a backdrop blur's panel, or an effect slot's copy.
    void draw_effect(PassState& pass, uint32_t index);
    void copy_backdrop(PassState& pass, EffectBackdrop& into, F4 region);
    void blur_backdrop(gpu::Encoder& encoder, EffectBackdrop& from, const BackdropEntry& entry);
    void destroy_backdrops();
    void build_batches(std::span<const Instance> list);

    // The retained frame (retained.cpp).
    void note_changes(std::span<const Instance> list, GlyphAtlas& atlas, uint32_t width, uint32_t height);
    void encode_boxes(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target, F4 clear,
                      std::span<const damage::Box> boxes);
};

} // namespace quarn::render
