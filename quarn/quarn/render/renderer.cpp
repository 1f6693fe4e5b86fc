/*
 * Keeps GPU copies of a frame's instance list, glyph pages and image pages up to date and turns
 * the list into draw calls. Preparing a frame compares the list with a CPU mirror, uploads what
 * differs, regroups the records when their structure changed, and then plans layers, effects and
 * surfaces. Drawing walks the list as nested spans: layer scopes are stepped over, plain stretches
 * are split around effects and surfaces, and the remainder goes out as instanced draws. Batches,
 * kind runs, scopes, effects and surface positions are all indices into that list, so a draw
 * relies on the latest prepare. Uploads are staged and must reach the queue ahead of the commands
 * that read them.
 */
#include "quarn/quarn/render/renderer.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/render/renderer_state.hpp"
#include "quarn/staging/staging.hpp"

namespace quarn::render {

namespace {

const uint32_t UBER_VERT[] =
#include "uber.vert.inc"
    ;
const uint32_t UBER_VERT_SPRINGS[] =
#include "uber_springs.vert.inc"
    ;
// The uber fragment program built for each kind; a scope's end draws nothing.
const uint32_t UBER_FRAG_0[] =
#include "uber.frag.0.inc"
    ;
const uint32_t UBER_FRAG_1[] =
#include "uber.frag.1.inc"
    ;
const uint32_t UBER_FRAG_2[] =
#include "uber.frag.2.inc"
    ;
const uint32_t UBER_FRAG_3[] =
#include "uber.frag.3.inc"
    ;
const uint32_t UBER_FRAG_4[] =
#include "uber.frag.4.inc"
    ;
const uint32_t UBER_FRAG_5[] =
#include "uber.frag.5.inc"
    ;
const uint32_t UBER_FRAG_6[] =
#include "uber.frag.6.inc"
    ;
const uint32_t UBER_FRAG_7[] =
#include "uber.frag.7.inc"
    ;
const uint32_t UBER_FRAG_8[] =
#include "uber.frag.8.inc"
    ;
const uint32_t UBER_FRAG_10[] =
#include "uber.frag.10.inc"
    ;
const uint32_t UBER_FRAG_11[] =
#include "uber.frag.11.inc"
    ;
// The index is the kind, so the empty entry at 9 has to stay to keep 10 and 11 in their places.
const std::span<const uint32_t> UBER_FRAGS[PROGRAM_KINDS] = {
    UBER_FRAG_0, UBER_FRAG_1, UBER_FRAG_2, UBER_FRAG_3, UBER_FRAG_4,  UBER_FRAG_5,
    UBER_FRAG_6, UBER_FRAG_7, UBER_FRAG_8, {},          UBER_FRAG_10, UBER_FRAG_11};

} // namespace

// The table is indexed directly, so kind must lie in 0 to PROGRAM_KINDS - 1; 9 gives an empty
// span.
std::span<const uint32_t> detail::uber_fragment(int kind) { return UBER_FRAGS[kind]; }

Renderer::Renderer(std::shared_ptr<gpu::Device> device, gpu::Format format)
    : Renderer(std::move(device), format, nullptr) {}

// The private constructor uses the pointer only while it runs, so pointing at the parameter is
// enough.
Renderer::Renderer(std::shared_ptr<gpu::Device> device, gpu::Format format, GpuSprings springs)
    : Renderer(std::move(device), format, &springs) {}

Renderer::Renderer(std::shared_ptr<gpu::Device> device, gpu::Format format, const GpuSprings* springs)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.dev = std::move(device);
    VkDevice d = s.dev->handle;
    if (springs) {
        KESTRIN_ASSERT(!springs->nodes.empty(), "gpu springs need at least one node");
        KESTRIN_ASSERT(!springs->ids.empty(), "gpu springs need a node id per instance");
        // An id is an index into the nodes: with three nodes, 0 to 2 pass.
        for (uint32_t id : springs->ids)
            KESTRIN_ASSERT(id < springs->nodes.size(), "a gpu spring id names no node");
    }
    VkDescriptorSetLayoutBinding bindings[4] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
         nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
         nullptr},
    };
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 4;
    set_info.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &s.set_layout), "bind group layout 0");
    // With springs, bind group 1 holds the spring nodes and the instances' node ids.
    VkDescriptorSetLayout layouts[2] = {s.set_layout, VK_NULL_HANDLE};
    if (springs) {
        const VkDescriptorSetLayoutBinding spring_bindings[2] = {
            {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        };
        VkDescriptorSetLayoutCreateInfo spring_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        spring_info.bindingCount = 2;
        spring_info.pBindings = spring_bindings;
        check(vkCreateDescriptorSetLayout(d, &spring_info, nullptr, &s.spring_layout),
              "the spring bind group");
        layouts[1] = s.spring_layout;
    }
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    // Without springs the second entry is a null handle, so the count must leave it out.
    layout_info.setLayoutCount = springs ? 2 : 1;
    layout_info.pSetLayouts = layouts;
    check(vkCreatePipelineLayout(d, &layout_info, nullptr, &s.layout), "the pipeline layout");
    // Enough for 4096 sets with the two uniform buffers and two samplers of layout 0, plus the two
    // storage buffers of the one spring set.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * 4096},
                                          {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * 4096},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Vulkan lets single sets be freed back to a pool only when it was created with this flag.
    pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool_info.maxSets = 4096;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool;
    check(vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), "a descriptor pool");
    s.pool = std::shared_ptr<Pool>(new Pool{d, pool});
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = sampler.minFilter = VK_FILTER_NEAREST;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    check(vkCreateSampler(d, &sampler, nullptr, &s.sampler), "a sampler");

    // A uniform binding must start at a multiple of the device's alignment: 16 gives an offset of
    // 32, 256 gives 256. The 32 bytes below it are spoken for: the viewport at 0, the spring clock
    // at 8 and the blend flags at 16.
    s.projection_offset = std::max<uint32_t>(32, uint32_t(s.dev->limits.minUniformBufferOffsetAlignment));
    s.globals =
        s.dev->create_buffer(s.projection_offset + 16,
                             VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    // Zeroes the whole buffer, so a shader that reads a field before its first write finds 0 and
    // not undefined memory.
    const std::vector<std::byte> zero(s.projection_offset + 16);
    s.belt().write_buffer(s.globals, 0, zero);
    const VkImageUsageFlags sampled = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    s.main_glyphs = s.dev->create_texture(GLYPH_PAGE, GLYPH_PAGE, gpu::Format::R8Unorm, sampled);
    s.placeholder = s.dev->create_texture(1, 1, gpu::Format::Rgba8Srgb, sampled);
    // draw_batches falls back to this set for a batch whose overflow or image page has no texture.
    s.default_set = s.make_set(s.main_glyphs, s.placeholder);
    s.vert = s.module(UBER_VERT);
    s.format = format;
    s.allow(format, false);
    // True when the target format does no sRGB conversion of its own. The shader sees the value
    // only after prepare has written it to the globals.
    s.srgb_blend = !gpu::is_srgb(format);
    s.instances =
        s.dev->create_buffer(uint64_t(FIRST_CAPACITY) * sizeof(Instance),
                             VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    s.counters.capacity = FIRST_CAPACITY;
    if (springs)
        s.make_springs(*springs);
}

// Uploads the nodes and ids once; later only the clock moves, through set_spring_clock. Expects
// spring_layout and the pool to exist, which is why the constructor calls it last.
void Renderer::State::make_springs(const GpuSprings& springs) {
    const auto upload = [&](const void* data, size_t bytes) {
        auto buffer = dev->create_buffer(
            bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
        write(buffer, 0, bytes_of(data, bytes));
        return buffer;
    };
    spring_nodes = upload(springs.nodes.data(), springs.nodes.size() * sizeof(SpringNode));
    spring_ids = upload(springs.ids.data(), springs.ids.size() * sizeof(uint32_t));
    spring_count = uint32_t(springs.ids.size());
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pool->handle;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &spring_layout;
    VkDescriptorSet handle;
    check(vkAllocateDescriptorSets(dev->handle, &alloc, &handle), "the spring bind group");
    spring_set = std::shared_ptr<Set>(new Set{pool, handle, nullptr, nullptr, nullptr});
    const VkDescriptorBufferInfo buffers[2] = {{spring_nodes->handle, 0, VK_WHOLE_SIZE},
                                               {spring_ids->handle, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet write_info{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write_info.dstSet = handle;
    write_info.dstBinding = 0;
    // One write of two descriptors starts at binding 0 and runs on into binding 1. Vulkan allows
    // this because the two bindings share their type and shader stages.
    write_info.descriptorCount = 2;
    write_info.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write_info.pBufferInfo = buffers;
    vkUpdateDescriptorSets(dev->handle, 1, &write_info, 0, nullptr);
    spring_vert = module(UBER_VERT_SPRINGS);
    settle = 0;
    // The longest span of the nodes decides, since the slowest one settles last.
    for (double rest : gpu_springs::node_spans(springs.nodes))
        settle = std::max(settle, rest);
}

void Renderer::set_spring_clock(double seconds) {
    const auto now = gpu_springs::split(seconds);
    // Writes at byte 8, between the viewport's two floats and the flags at byte 16, so the split
    // value has to fit in eight bytes.
    s_->write(s_->globals, 8, bytes_of(now.data(), sizeof now));
}

double Renderer::settle_time() const { return s_->settle; }

Renderer::~Renderer() = default;

gpu::Format Renderer::format() const { return s_->format; }
const Counters& Renderer::counters() const { return s_->counters; }
LayerStats Renderer::layer_stats() const { return s_->layer_stats; }
EffectStats Renderer::effect_stats() const { return s_->effect_stats; }
std::size_t Renderer::free_timing_pairs() const {
    return s_->surfaces ? s_->surfaces->free_timing_pairs() : 0;
}

SurfaceStats Renderer::surface_stats() const { return s_->surfaces ? s_->surfaces->stats() : SurfaceStats{}; }
std::span<const Batch> Renderer::batches() const { return s_->batches; }
uint64_t Renderer::staging_lost() const { return s_->staging ? s_->staging->lost() : 0; }
uint64_t Renderer::staging_chunks_created() const {
    return s_->staging ? s_->staging->stats().created_chunks : 0;
}
uint64_t Renderer::staging_pending() const { return s_->staging ? s_->staging->stats().pending_bytes : 0; }

// Unlike add_format, this also changes the format that prepare_programs builds for and the blend
// flag. The flag reaches the GPU with the next prepare, so call this before it.
void Renderer::set_format(gpu::Format format) {
    State& s = *s_;
    s.allow(format, false);
    s.format = format;
    s.srgb_blend = !gpu::is_srgb(format);
    if (s.surfaces)
        s.surfaces->add_format(format);
}

void Renderer::add_format(gpu::Format format) {
    s_->allow(format, false);
    if (s_->surfaces)
        s_->surfaces->add_format(format);
}

void Renderer::prepare_surfaces(std::span<const native_surface::SurfaceDraw> list, uint32_t width,
                                uint32_t height) {
    State& s = *s_;
    // The surface renderer is created with the first list that holds something, so frames without
    // surfaces don't pay for one.
    if (!list.empty() && !s.surfaces) {
        s.surfaces = std::make_unique<SurfaceRenderer>(s.dev, s.format);
        s.surfaces->staging = s.belt();
        // Formats registered before the surface renderer existed are handed on here; later ones
        // reach it through set_format and add_format.
        for (const Programs& p : s.programs)
            if (!p.additive)
                s.surfaces->add_format(p.format);
    }
    // Cleared before the early return, so no index from an earlier list is left behind.
    s.surface_order.clear();
    if (!s.surfaces)
        return;
    s.surfaces->srgb_blend = s.srgb_blend;
    s.surfaces->prepare(list, width, height);
    for (uint32_t i = 0; i < s.surfaces->draw_count(); ++i)
        s.surface_order.push_back(i);
    // Painted in stream order already; a stable sort keeps a list given out of order drawable.
    std::stable_sort(s.surface_order.begin(), s.surface_order.end(), [&](uint32_t x, uint32_t y) {
        return s.surfaces->at_instance(x) < s.surfaces->at_instance(y);
    });
    // This uses the scopes of the last prepare; the next prepare places the surfaces again with
    // its own.
    if (s.has_layers)
        s.place_surfaces();
}

// Tells each surface the size and origin of the target it will be drawn into: that of the nearest
// enclosing scope with a target, or the viewport. Needs scopes, targeted and layer_records to
// describe the same list.
void Renderer::State::place_surfaces() {
    if (!surfaces || !viewport)
        return;
    bool targets = false, dissolving = false;
    for (size_t k = 0; k < scopes.size(); ++k)
        if (targeted[k]) {
            targets = true;
            dissolving = dissolving || scopes[k].additive;
        }
    if (targets)
        surfaces->add_format(LAYER_FORMAT);
    if (dissolving)
        surfaces->set_dissolve(LAYER_FORMAT);
    for (uint32_t i = 0; i < surfaces->draw_count(); ++i) {
        const uint32_t at = surfaces->at_instance(i);
        // The innermost scope holding the surface: the last one to begin before it that ends
        // at or after it (scopes are listed by their first record).
        int inner = -1;
        // With scopes 2 to 9 and 4 to 6, a surface at 5 or 6 belongs to the inner scope. One at 4
        // lies before the inner scope begins and one at 7 after it ends, so both belong to the
        // outer.
        for (size_t k = 0; k < scopes.size() && scopes[k].first < at; ++k)
            if (scopes[k].end >= at)
                inner = int(k);
        // A scope without a target is drawn in its parent's pass, so the search moves outwards
        // until a target is found or the top is reached.
        while (inner >= 0 && !targeted[size_t(inner)])
            inner = scopes[size_t(inner)].parent;
        if (inner < 0) {
            surfaces->place(i, viewport->first, viewport->second, 0, 0);
        } else {
            const layers::Scope& sc = scopes[size_t(inner)];
            const Layer& rec = layer_records[size_t(inner)];
            // The target's corner is passed along because its pixel (0, 0) is that point of the
            // frame.
            surfaces->place(i, rec.w, rec.h, sc.target.x0, sc.target.y0);
        }
    }
}

// Builds the missing pipelines for the current format ahead of the first draw. Kinds out of range,
// layer starts, duplicates and kinds already built are passed over, so repeated calls cost little.
void Renderer::prepare_programs(std::span<const int> kinds) {
    State& s = *s_;
    Programs& p = s.programs_for(s.format, false);
    std::vector<int> todo;
    for (int kind : kinds)
        if (kind >= 0 && kind < PROGRAM_KINDS && kind != LAYER && !p.by_kind[size_t(kind)] &&
            std::find(todo.begin(), todo.end(), kind) == todo.end()) {
            // Done on this thread before a worker starts.
            s.fragment(kind);
            todo.push_back(kind);
        }
    // A driver compiles each pipeline's shaders on the calling thread: with cores to spare, the
    // pipelines build side by side (each worker takes every n-th).
    cpu_set_t cpus;
    // Counts the CPUs this thread may run on, not those of the machine; a failed call counts as
    // one.
    const std::size_t cores =
        ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::size_t(std::max(CPU_COUNT(&cpus), 1)) : 1;
    const std::size_t workers = std::min(todo.size(), cores);
    std::vector<VkPipeline> built(todo.size(), VK_NULL_HANDLE);
    auto work = [&](std::size_t first) {
        // With five kinds and two workers, one builds entries 0, 2 and 4 and the other 1 and 3. No
        // slot has two writers, so built needs no lock.
        for (std::size_t i = first; i < todo.size(); i += workers)
            built[i] = s.make_pipeline(p.format, false, todo[i]);
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back([&work, w] {
                ::pthread_setname_np(::pthread_self(), "quarn-pipelines");
                work(w);
            });
        } catch (const std::system_error&) {
            // The slots of a worker that didn't start stay null. The stride is unchanged, so the
            // running workers still don't overlap.
            break; // the rest are built below, one by one
        }
    }
    // The calling thread is worker 0, so a single kind starts no thread.
    if (!todo.empty())
        work(0);
    // The workers hold references to locals of this call, and built may be read only once they are
    // done.
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < todo.size(); ++i) {
        // Covers the workers that failed to start. The shared table and counter are changed on
        // this thread alone.
        if (!built[i])
            built[i] = s.make_pipeline(p.format, false, todo[i]);
        p.by_kind[size_t(todo[i])] = built[i];
        ++s.counters.pipelines_built;
    }
}

void Renderer::upload_images(std::span<ImagePage> pages) {
    State& s = *s_;
    // Pages that were there before must still be handled when the new list is empty, so that their
    // textures are released.
    if (pages.empty() && s.images.empty())
        return;
    auto& belt = s.belt();
    // Staged writes were lost since this method last looked, so the textures may lack rows that
    // count as sent. Marking the pages dirty in full sends them again. prepare keeps a count of
    // its own because it restores other data.
    if (belt.lost() != s.lost_images) {
        s.lost_images = belt.lost();
        for (auto& p : pages) {
            p.dirty = true;
            p.dirty_begin = 0;
            p.dirty_end = p.height;
        }
    }
    bool changed = false;
    if (s.images.size() != pages.size()) {
        s.images.resize(pages.size());
        changed = true;
        s.pages_changed = true;
    }
    s.written.image.resize(pages.size());
    const auto wrote = [&](size_t i, uint32_t begin, uint32_t end) {
        damage::Rows& r = s.written.image[i];
        // Widens the range to cover both: rows 10 to 20 and then 40 to 50 give 10 to 50. An empty
        // range is replaced, since merging would stretch it to its old bounds.
        r = r.begin < r.end ? damage::Rows{std::min(r.begin, begin), std::max(r.end, end)}
                            : damage::Rows{begin, end};
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        ImagePage& page = pages[i];
        Page& slot = s.images[i];
        // A page without pixels gives up its texture, and batches that name it draw with the
        // default set.
        if (page.pixels.empty() || page.width == 0 || page.height == 0) {
            changed = changed || slot.texture;
            s.pages_changed = s.pages_changed || slot.texture;
            slot = Page{};
            continue;
        }
        // A new texture starts with undefined contents, so the page is sent in full, whatever rows
        // were marked.
        if (!slot.texture || slot.texture->w != page.width || slot.texture->h != page.height) {
            slot.texture =
                s.dev->create_texture(page.width, page.height, gpu::Format::Rgba8Srgb,
                                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
            // The set pairs the image with the main glyph page, which lets glyphs from that page
            // share a batch with the image.
            slot.set = s.make_set(s.main_glyphs, slot.texture);
            s.pages_changed = true;
            page.dirty = true;
            page.dirty_begin = 0;
            page.dirty_end = page.height;
            changed = true;
        }
        if (page.dirty && page.dirty_begin < page.dirty_end) {
            const uint32_t end = std::min(page.dirty_end, page.height);
            const size_t row = size_t(page.width) * 4;
            // Rows are sent only if the pixel buffer reaches the end of the range, so the copy
            // can't read past it.
            if (page.dirty_begin < end && page.pixels.size() >= end * row) {
                s.write_rows(
                    slot.texture, page.dirty_begin,
                    bytes_of(page.pixels.data() + page.dirty_begin * row, (end - page.dirty_begin) * row));
                wrote(i, page.dirty_begin, end);
            }
        }
        page.dirty = false;
    }
    if (changed)
        ++s.atlas_generation;
}

// Sends only what differs from mirror, the CPU copy of what the instance buffer holds. Changed
// records are gathered into runs, and runs close together become one write. With an empty mirror
// the whole list counts as new, which is how prepare forces a full upload.
void Renderer::State::upload_instances(std::span<const Instance> list) {
    const size_t n = list.size();
    const size_t prev = mirror.size();
    if (n != prev)
        structure_unchanged = false;
    const size_t common = std::min(n, prev);
    std::optional<std::pair<size_t, size_t>> pending;
    auto flush = [&](std::pair<size_t, size_t> run) {
        // The mirror may be shorter than the run when the list has grown, so it is made long
        // enough before the copy.
        if (mirror.size() < run.second)
            mirror.resize(run.second);
        std::copy(list.begin() + run.first, list.begin() + run.second, mirror.begin() + run.first);
        write(instances, run.first * sizeof(Instance),
              bytes_of(list.data() + run.first, (run.second - run.first) * sizeof(Instance)));
        ++counters.instance_runs;
    };
    for (size_t cs = 0; cs < common; cs += DIFF_CHUNK) {
        const size_t ce = std::min(cs + DIFF_CHUNK, common);
        // Most chunks of a steady frame should end here, with a single comparison for DIFF_CHUNK
        // records.
        if (std::memcmp(list.data() + cs, mirror.data() + cs, (ce - cs) * sizeof(Instance)) == 0)
            continue;
        size_t first = ce, last = cs;
        for (size_t i = cs; i < ce; ++i) {
            if (std::memcmp(&list[i], &mirror[i], sizeof(Instance)) == 0)
                continue;
            first = std::min(first, i);
            last = i;
            // A change in params makes prepare rebuild batches, runs and effects. A change to
            // other fields, such as a colour, is only uploaded.
            if (std::memcmp(&list[i].params, &mirror[i].params, sizeof(F4)) != 0)
                structure_unchanged = false;
        }
        // The difference is the number of unchanged records between two runs; up to RUN_GAP of
        // them are sent again to save a write.
        if (pending && first - pending->second <= RUN_GAP) {
            pending->second = last + 1;
        } else {
            if (pending)
                flush(*pending);
            pending = std::pair{first, last + 1};
        }
    }
    // Drops the entries past the end of a shorter list, so a later, longer one sees them as new.
    mirror.resize(n);
    // Records past the old end have nothing to compare with and go out as one run. If 100 records
    // become 120 and 95 to 98 changed, a RUN_GAP of at least 2 gives one write from 95 to 120.
    if (n > prev) {
        std::pair<size_t, size_t> tail{prev, n};
        if (pending && prev - pending->second <= RUN_GAP) {
            tail.first = pending->first;
            pending.reset();
        }
        if (pending)
            flush(*pending);
        flush(tail);
    } else if (pending) {
        flush(*pending);
    }
}

// Groups the records in two independent ways: runs share a pipeline and batches share a texture
// set. draw_batches intersects the two. Ends are exclusive, and both lists are in record order
// without gaps, which its searches rely on.
void Renderer::State::build_batches(std::span<const Instance> list) {
    batches.clear();
    runs.clear();
    const uint32_t n = uint32_t(list.size());
    if (n == 0)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        // Program kinds 0, 0, 5, 0 give the runs 0 to 2, 2 to 3 and 3 to 4.
        const int kind = program_kind(list[i]);
        if (!runs.empty() && runs.back().kind == kind)
            runs.back().end = i + 1;
        else
            runs.push_back(KindRun{i, i + 1, kind});
    }
    Batch cur{0, 0, false, 0};
    auto need = [&](uint32_t i, bool glyph, uint32_t page) {
        if (cur.glyph == glyph && cur.page == page)
            return;
        // A batch with no record yet is replaced, so a list that opens with an image leaves no
        // empty batch in front.
        if (i > cur.first) {
            cur.end = i;
            batches.push_back(cur);
        }
        cur = Batch{i, 0, glyph, page};
    };
    for (uint32_t i = 0; i < n; ++i) {
        const Instance& in = list[i];
        const int kind = in.kind();
        if (kind == IMAGE)
            need(i, false, num::to_u32(in.params.x));
        else if (kind == GLYPH && in.params.z > 0)
            need(i, true, num::to_u32(in.params.z) - 1);
        else if (kind == GLYPH && cur.glyph)
            need(i, false, 0);
    }
    cur.end = n;
    batches.push_back(cur);
}

// Brings the GPU side in line with one frame's list and must run before the draw calls of that
// frame. The order matters: pages and instances first, then the regrouping, then layers and
// effects, and last the surfaces, which need the layer targets.
void Renderer::prepare(GlyphAtlas& atlas, std::span<const Instance> list, uint32_t width, uint32_t height) {
    State& s = *s_;
    KESTRIN_ASSERT(!s.spring_set || list.size() == s.spring_count,
                   "gpu springs need one node id per instance");
    s.counters.uploaded_bytes = 0;
    s.counters.instance_runs = 0;
    // Runs before the uploads below clear the dirty flags and overwrite the mirror.
    s.note_changes(list, atlas, width, height);
    auto& belt = s.belt();
    // Staged writes were lost, so what was counted as uploaded may be missing. The glyph pages,
    // instances and globals handled here are sent again, and the layers are marked as not
    // rendered.
    if (belt.lost() != s.lost_frames) {
        s.lost_frames = belt.lost();
        auto all_rows = [](GlyphPage& p) {
            p.dirty = true;
            p.dirty_begin = 0;
            p.dirty_end = GLYPH_PAGE;
        };
        all_rows(atlas.main);
        for (auto& p : atlas.overflow)
            all_rows(p);
        s.mirror.clear();
        s.structure_unchanged = false;
        s.viewport.reset();
        s.cached_srgb.reset();
        for (Layer& l : s.layer_records)
            l.rendered = false;
        for (Layer& l : s.retained_pool)
            l.rendered = false;
    }

    s.upload_page(s.main_glyphs, atlas.main);
    if (s.overflow.size() > atlas.overflow.size())
        s.overflow.resize(atlas.overflow.size());
    for (size_t i = 0; i < atlas.overflow.size(); ++i) {
        if (i == s.overflow.size()) {
            auto tex = s.dev->create_texture(GLYPH_PAGE, GLYPH_PAGE, gpu::Format::R8Unorm,
                                             VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
            // Both texture slots get the same page, because a batch on an overflow page draws no
            // image.
            s.overflow.push_back(Page{tex, s.make_set(tex, tex)});
            ++s.atlas_generation;
        }
        s.upload_page(s.overflow[i].texture, atlas.overflow[i]);
    }

    if (s.capacity < list.size()) {
        // Growing to a power of two keeps a slowly lengthening list from needing a new buffer at
        // each step: 1000 records get room for 1024.
        s.capacity = std::max<uint32_t>(1, std::bit_ceil(uint32_t(list.size())));
        s.instances =
            s.dev->create_buffer(uint64_t(s.capacity) * sizeof(Instance),
                                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
        // The new buffer holds nothing yet; an empty mirror makes the next step fill all of it
        // that is used.
        s.mirror.clear();
        s.structure_unchanged = false;
        s.counters.capacity = s.capacity;
    }
    s.upload_instances(list);

    if (!s.viewport || *s.viewport != std::pair{width, height}) {
        const float vp[2] = {float(width), float(height)};
        s.write(s.globals, 0, bytes_of(vp, sizeof vp));
        s.viewport = std::pair{width, height};
    }
    // An empty optional differs from both values, so the first frame and the one after a loss
    // write the flags.
    if (s.cached_srgb != s.srgb_blend) {
        const float flags[4] = {s.srgb_blend ? 1.0f : 0.0f, 0, 0, 0};
        s.write(s.globals, 16, bytes_of(flags, sizeof flags));
        s.cached_srgb = s.srgb_blend;
    }
    s.count = uint32_t(list.size());
    // Skipped while the count and params stay the same, so a frame that only changes colours keeps
    // its groups.
    if (!s.structure_unchanged) {
        s.build_batches(list);
        s.has_layers =
            std::any_of(list.begin(), list.end(), [](const Instance& i) { return i.kind() == LAYER; });
        s.effects.clear();
        // Collected in rising order, as the binary search in draw_plain needs.
        for (uint32_t i = 0; i < list.size(); ++i)
            if (list[i].kind() == EffectSlot || list[i].kind() == BackdropBlur)
                s.effects.push_back(i);
        s.structure_unchanged = true;
    }
    s.prepare_layers(list, atlas, width, height);
    s.prepare_effects(list, width, height);
    if (s.surfaces && (s.has_layers || !s.scopes.empty()))
        s.place_surfaces();
    else if (s.surfaces)
        for (uint32_t i = 0; i < s.surfaces->draw_count(); ++i)
            s.surfaces->place(i, width, height, 0, 0);
}

void Renderer::State::upload_page(const std::shared_ptr<gpu::Texture>& tex, GlyphPage& page) {
    if (page.dirty) {
        const uint32_t end = std::min(page.dirty_end, GLYPH_PAGE);
        // A glyph texel is one byte, so a row is GLYPH_PAGE bytes and rows 10 to 20 start at byte
        // 10 * GLYPH_PAGE.
        if (page.dirty_begin < end && page.pixels.size() >= size_t(end) * GLYPH_PAGE)
            write_rows(tex, page.dirty_begin,
                       bytes_of(page.pixels.data() + size_t(page.dirty_begin) * GLYPH_PAGE,
                                size_t(end - page.dirty_begin) * GLYPH_PAGE));
    }
    page.dirty = false;
}

void Renderer::draw(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target, F4 clear) {
    encode_pass(encoder, target, LoadOp{true, clear});
}

void Renderer::draw_over(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target) {
    encode_pass(encoder, target, LoadOp{false, {}});
}

// Encodes a complete frame into target. Staged copies, query resets and the layers' own passes
// must come before begin_pass, because Vulkan allows no transfers, query resets or nested passes
// inside one.
void Renderer::encode_pass(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target, LoadOp load,
                           const PassTimestamps* timing) {
    State& s = *s_;
    s.programs_for(target->fmt, false);
    // Without timestamps of the caller's own, a frame with surfaces measures itself for them.
    std::optional<PassTimestamps> surface_timing;
    // The optional is declared outside this branch because timing points into it until the end of
    // the pass.
    if (!timing && s.surfaces && (surface_timing = s.surfaces->pass_timestamps()))
        timing = &*surface_timing;
    if (timing) {
        // Queries are reset outside any pass before a pass writes them again.
        encoder.reset_queries(timing->set, timing->begin, 1);
        encoder.reset_queries(timing->set, timing->end, 1);
        encoder.time_next_pass(timing->set, timing->begin);
    }
    if (s.staging)
        s.staging->flush(encoder);
    encoder.barrier();
    s.render_layers(encoder);
    const float clear[4] = {load.colour.x, load.colour.y, load.colour.z, load.colour.w};
    encoder.begin_pass(target, load.clear ? clear : nullptr);
    PassState pass{&encoder, target->fmt};
    pass.w = target->w;
    pass.h = target->h;
    pass.target = target;
    s.draw_span(pass, 0, s.count);
    encoder.end_pass();
    // After the pass's last end: backdrop blurs may have ended and begun it again.
    if (timing)
        encoder.write_timestamp(timing->set, timing->end);
    encoder.keep(s.globals);
}

// Draws part of the list into a pass the caller has already begun. The staged writes therefore
// can't go into this encoder and are submitted on their own, ahead of it.
void Renderer::draw_range(gpu::Encoder& encoder, gpu::Format format, uint32_t first, uint32_t end) {
    State& s = *s_;
    // An empty range is still let through when it ends at the last instance, because surfaces
    // painted after that instance remain to be drawn.
    if (first >= end && end != s.count)
        return;
    if (s.staging)
        s.staging->submit();
    for (const layers::Scope& scope : s.scopes) {
        // A boundary may touch a scope but not cut it: for a scope from 3 to 7, the positions 3
        // and 8 are allowed and 4 to 7 are not.
        const auto inside = [&](uint32_t i) { return i > scope.first && i <= scope.end; };
        KESTRIN_ASSERT(!inside(first) && !inside(end), "draw_range must not split a layer scope");
    }
    PassState pass{&encoder, format};
    if (s.viewport) {
        pass.w = s.viewport->first;
        pass.h = s.viewport->second;
    }
    s.draw_span(pass, first, std::min(end, s.count));
    encoder.keep(s.globals);
}

void Renderer::State::set_scissor(PassState& pass, std::optional<VkRect2D> rect) {
    pass.scissor = rect;
    const VkRect2D whole{{0, 0}, {pass.w, pass.h}};
    // Without a rectangle the whole pass is set explicitly, since the last scissor would otherwise
    // stay in force.
    vkCmdSetScissor(pass.encoder->cmd, 0, 1, rect ? &*rect : &whole);
}

// Draws the records from a up to but not including b, handing each outermost scope to draw_scope.
// With one scope from 3 to 7 in 0 to 10, it draws 0 to 3, the scope, and then 8 to 10.
void Renderer::State::draw_span(PassState& pass, uint32_t a, uint32_t b) {
    uint32_t i = a;
    // The first scope that starts at or after i; scopes are in stream order, so the first one
    // found is outermost.
    auto next = std::lower_bound(scopes.begin(), scopes.end(), i,
                                 [](const layers::Scope& sc, uint32_t v) { return sc.first < v; });
    while (i < b) {
        if (next == scopes.end() || next->first >= b) {
            draw_plain(pass, i, b);
            break;
        }
        draw_plain(pass, i, next->first);
        KESTRIN_ASSERT(next->end < b, "draw_range must not split a layer scope");
        // draw_plain stops short of surfaces at its end index, so those painted right before the
        // scope are drawn here, beneath it.
        draw_surfaces_at(pass, next->first);
        draw_scope(pass, uint32_t(next - scopes.begin()));
        // Going on after the scope's end also passes over the scopes nested in it, which are not
        // this span's to draw.
        i = next->end + 1;
        next = std::lower_bound(next, scopes.end(), i,
                                [](const layers::Scope& sc, uint32_t v) { return sc.first < v; });
    }
    // Surfaces painted after the last instance of the frame or of a scope close the span; a
    // caller's range that stops elsewhere leaves them to the range that follows.
    const bool closes = b == count || std::any_of(scopes.begin(), scopes.end(),
                                                  [&](const layers::Scope& sc) { return sc.end == b; });
    if (closes)
        draw_surfaces_at(pass, b);
}

// Draws a stretch without scopes by merging two sorted lists, effects and surfaces, into the
// record order. Both need passes or pipelines of their own, so the records before each are drawn
// first.
void Renderer::State::draw_plain(PassState& pass, uint32_t a, uint32_t b) {
    auto e = std::lower_bound(effects.begin(), effects.end(), a);
    auto at = [&](uint32_t i) { return surfaces->at_instance(i); };
    auto sf = std::lower_bound(surface_order.begin(), surface_order.end(), a,
                               [&](uint32_t i, uint32_t v) { return at(i) < v; });
    for (;;) {
        // b stands for "none left" in both lists, so the loop ends once neither has an entry
        // before it.
        const uint32_t effect = e != effects.end() && *e < b ? *e : b;
        const uint32_t surface = sf != surface_order.end() && at(*sf) < b ? at(*sf) : b;
        if (surface < b && surface <= effect) {
            // A surface painted right before an effect record lies under it.
            draw_batches(pass, a, surface);
            // A surface takes up no record, so drawing resumes at the same index; an effect is a
            // record itself and is stepped over. With both at 5 in 0 to 9, the order is 0 to 5,
            // the surface, the effect, then 6 to 9.
            a = surface;
            surfaces->draw(*pass.encoder, *sf++, pass.format, pass.additive);
        } else if (effect < b) {
            draw_batches(pass, a, effect);
            draw_effect(pass, effect);
            a = effect + 1;
            ++e;
        } else {
            break;
        }
    }
    draw_batches(pass, a, b);
}

void Renderer::State::draw_surfaces_at(PassState& pass, uint32_t where) {
    if (surface_order.empty())
        return;
    // Several surfaces may share a position; they are drawn in the order the stable sort kept.
    auto sf = std::lower_bound(surface_order.begin(), surface_order.end(), where,
                               [&](uint32_t i, uint32_t v) { return surfaces->at_instance(i) < v; });
    for (; sf != surface_order.end() && surfaces->at_instance(*sf) == where; ++sf)
        surfaces->draw(*pass.encoder, *sf, pass.format, pass.additive);
}

// Issues the instanced draws for the records from a up to b, one for each overlap of a batch and a
// kind run. Buffers, sets and pipeline are bound anew on every call that draws, since effects and
// surfaces drawn in between may have bound their own.
void Renderer::State::draw_batches(PassState& pass, uint32_t a, uint32_t b) {
    if (a >= b)
        return;
    gpu::Encoder& encoder = *pass.encoder;
    Programs& with = programs_for(pass.format, pass.additive);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(encoder.cmd, 0, 1, &instances->handle, &offset);
    encoder.keep(instances);
    if (spring_set) {
        vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1,
                                &spring_set->handle, 0, nullptr);
        encoder.keep(spring_set);
        encoder.keep(spring_nodes);
        encoder.keep(spring_ids);
    }
    Layer* layer = pass.layer >= 0 ? &layer_records[size_t(pass.layer)] : nullptr;
    int bound = -1;
    // The first batch and the first run that end after `a`.
    auto it = std::upper_bound(batches.begin(), batches.end(), a,
                               [](uint32_t v, const Batch& batch) { return v < batch.end; });
    auto run =
        std::upper_bound(runs.begin(), runs.end(), a, [](uint32_t v, const KindRun& r) { return v < r.end; });
    for (; it != batches.end() && it->first < b; ++it) {
        std::shared_ptr<Set> set;
        // Inside a layer's pass the set comes from layer_set in place of the shared ones.
        if (layer) {
            set = layer_set(*layer, *it);
        } else {
            set = default_set;
            if (it->glyph && it->page < overflow.size())
                set = overflow[it->page].set;
            else if (!it->glyph && it->page < images.size() && images[it->page].set)
                set = images[it->page].set;
        }
        vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set->handle, 0,
                                nullptr);
        const uint32_t from = std::max(it->first, a), to = std::min(it->end, b);
        // Batches rise, so run only moves forward. The loop below uses a copy, because a run may
        // reach on into the next batch.
        while (run != runs.end() && run->end <= from)
            ++run;
        for (auto r = run; r != runs.end() && r->first < to; ++r) {
            // A negative kind marks records that draw nothing.
            if (r->kind < 0)
                continue;
            if (r->kind != bound) {
                vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline(with, r->kind));
                bound = r->kind;
            }
            const uint32_t lo = std::max(r->first, from), hi = std::min(r->end, to);
            // Culling needs one box per record; if the boxes don't match the list, the whole
            // stretch is drawn.
            if (!pass.cull || reach.boxes.size() != count) {
                // Four vertices make one quad, and the first-instance argument picks the record to
                // start from.
                vkCmdDraw(encoder.cmd, 4, hi - lo, 0, lo);
                continue;
            }
            // Only the records that reach the box being drawn, in runs: a short gap between two
            // costs less drawn than a draw more.
            constexpr uint32_t GAP = 8;
            uint32_t start = UINT32_MAX, last = 0;
            for (uint32_t i = lo; i < hi; ++i) {
                if (!overlaps(reach.boxes[i], *pass.cull))
                    continue;
                // Hits at 2, 5 and 20 give two draws: 2 to 5 as one, with the two records between
                // them included, and 20 alone, since 15 exceeds the gap.
                if (start != UINT32_MAX && i - last > GAP) {
                    vkCmdDraw(encoder.cmd, 4, last + 1 - start, 0, start);
                    start = UINT32_MAX;
                }
                if (start == UINT32_MAX)
                    start = i;
                last = i;
            }
            // The last run has no later hit to close it; nothing is drawn if no record overlapped.
            if (start != UINT32_MAX)
                vkCmdDraw(encoder.cmd, 4, last + 1 - start, 0, start);
        }
        encoder.keep(set);
    }
}

// Hands over a finished encoder. Writes still staged are submitted first, so they come ahead of
// the commands that need them.
void Renderer::submit(std::unique_ptr<gpu::Encoder> encoder) {
    State& s = *s_;
    if (s.staging)
        s.staging->submit();
    if (s.surfaces)
        s.surfaces->submit(std::move(encoder));
    else
        s.dev->submit_encoder(std::move(encoder));
}

// Rounds a row up to a multiple of 256 bytes: 100 texels of 4 bytes are 400 and become 512, while
// 64 texels are exactly 256 and stay.
uint32_t padded_row(uint32_t width, uint32_t texel) { return (width * texel + 255) / 256 * 256; }

Offscreen Offscreen::with_format(const std::shared_ptr<gpu::Device>& device, uint32_t width, uint32_t height,
                                 gpu::Format format) {
    Offscreen o;
    o.width = width;
    o.height = height;
    // The qualifier is needed because the member of the same name hides the function here.
    o.padded_row = render::padded_row(width, gpu::texel_size(format));
    o.texture = device->create_texture(width, height, format,
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    o.readback =
        device->create_buffer(uint64_t(o.padded_row) * height, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    return o;
}

// Records the copy from texture to readback buffer; the result can be read once the encoder has
// been submitted and has finished. The image is expected in the general layout.
void Offscreen::copy_to(gpu::Encoder& encoder) const {
    encoder.barrier();
    auto buffer = std::static_pointer_cast<gpu::Buffer>(readback);
    VkBufferImageCopy region{};
    // Vulkan takes the row length in texels, so a padded row of 512 bytes at 4 bytes each is 128.
    region.bufferRowLength = padded_row / gpu::texel_size(texture->fmt);
    region.bufferImageHeight = height;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(encoder.cmd, texture->image, VK_IMAGE_LAYOUT_GENERAL, buffer->handle, 1, &region);
    // Makes the copied bytes visible to the CPU; waiting for the work to finish does not by itself
    // do that.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(encoder.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                         &to_host, 0, nullptr, 0, nullptr);
    encoder.keep(texture);
    encoder.keep(buffer);
}

// Returns tightly packed rows. The encoder that holds copy_to has to be submitted first, because
// the poll can only wait for work the device already has.
std::vector<uint8_t> Offscreen::read(gpu::Device& device) const {
    device.poll(true);
    auto buffer = std::static_pointer_cast<gpu::Buffer>(readback);
    const uint32_t row = width * gpu::texel_size(texture->fmt);
    std::vector<uint8_t> out(size_t(row) * height);
    const auto* src = static_cast<const uint8_t*>(buffer->mapped);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(y) * row, src + size_t(y) * padded_row, row);
    return out;
}

} // namespace quarn::render
