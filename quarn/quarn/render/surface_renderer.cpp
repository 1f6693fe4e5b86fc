/*
 * Paints video frames into Vulkan passes. Each prepare turns a list of surface draws into draws_:
 * it uploads frames not yet on the GPU, works out where each picture lies and gives each draw a
 * uniform block and a descriptor set. After that, place may move a draw's viewport, and draw
 * records it by index. Textures are cached by surface identity, so a frame that stays up is not
 * sent again, and what differs from the previous prepare is added to changes_. The pipeline for a
 * format has to exist before draw asks for it: the constructor, add_format and set_dissolve make
 * them.
 */
#include "quarn/quarn/render/surface_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "base/check.hpp"
#include "quarn/quarn/gpu/pipeline.hpp"
#include "quarn/quarn/render/renderer_state.hpp"

namespace quarn::render {

namespace {

const uint32_t VIDEO_VERT[] =
#include "video.vert.inc"
    ;
const uint32_t VIDEO_FRAG[] =
#include "video.frag.inc"
    ;

namespace ns = native_surface;

float near_integer(float v) { return std::round(v); } // halves away from zero

} // namespace

// Centres the frame in the rect at one scale for both axes. A 200x100 frame in a 400x400 rect has
// ratios 2 and 4: fitted it takes 2 and lies 400x200 at y 100, filled it takes 4 and lies 800x400
// at x -200, past the rect on both sides. The frame's sides must not be zero, as they are
// divisors.
Placement place_picture(F4 rect, uint32_t frame_w, uint32_t frame_h, bool fill) {
    const float dw = float(frame_w), dh = float(frame_h);
    const float sx = rect.z / dw, sy = rect.w / dh;
    const float scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    const float iw = scale * dw, ih = scale * dh;
    float x = rect.x + (rect.z - iw) / 2, y = rect.y + (rect.w - ih) / 2;
    // At natural size, centring can still leave half a pixel: a frame 100 wide in a rect 101 wide
    // starts at 0.5 and is moved to 1, so texels fall on whole pixels.
    if (std::fabs(scale - 1) < 0.000001f) {
        x = near_integer(x);
        y = near_integer(y);
    }
    // Size and position are both tested, since a scale just off 1 skips the rounding above. The
    // size test is absolute, so it is stricter for large frames: a scale off by 0.0000005 passes
    // at 100 pixels but is 0.002 out at 4000.
    const bool exact = std::fabs(iw - dw) < 0.001f && std::fabs(ih - dh) < 0.001f &&
                       std::fabs(x - near_integer(x)) < 0.001f && std::fabs(y - near_integer(y)) < 0.001f;
    return {{x, y, iw, ih}, exact};
}

std::size_t SurfaceRenderer::IdentityHash::operator()(std::uintptr_t v) const {
    // Multiplying carries differences only towards the high bits; the shift folds them back into
    // the low ones, which matter when a table picks its bucket from those.
    const uint64_t h = (uint64_t(v) ^ seed) * 0x9E3779B97F4A7C15ull;
    return std::size_t(h ^ (h >> 29));
}

SurfaceRenderer::SurfaceRenderer(std::shared_ptr<gpu::Device> device, gpu::Format format)
    : dev_(std::move(device)), format_(format) {
    VkDevice d = dev_->handle;
    // Bindings 1 and 2 must keep the same type, count and stages: make_set fills both with a
    // single write that runs on from one to the other.
    const VkDescriptorSetLayoutBinding bindings[3] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
         nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 3;
    set_info.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layout_), "the video bind group layout");
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout_;
    check(vkCreatePipelineLayout(d, &layout_info, nullptr, &layout_), "the video pipeline layout");
    // Room for 256 sets at once, each taking one uniform block and two sampled planes, hence twice
    // as many samplers. The counts have to move together with the bindings above.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256},
                                          {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Sets come and go one at a time as draws change, which Vulkan allows only with this flag;
    // without it the pool could only be reset whole.
    pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool_info.maxSets = 256;
    pool_info.poolSizeCount = 2;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool;
    check(vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), "the video descriptor pool");
    pool_ = std::shared_ptr<Pool>(new Pool{d, pool});
    // Linear within the one mip level, clamped at the edges: the taps of a reduced picture
    // never wrap round to the other side.
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.maxLod = 32;
    sampler.maxAnisotropy = 1;
    check(vkCreateSampler(d, &sampler, nullptr, &sampler_), "the video sampler");
    // Both modules stay until the destructor, because add_format and set_dissolve build further
    // pipelines from them later.
    vert_ = gpu::make_shader_module(d, VIDEO_VERT, "the video vertex stage");
    frag_ = gpu::make_shader_module(d, VIDEO_FRAG, "the video fragment stage");
    pipeline_ = make_pipeline(format, false);
    query_pool_ = native_surface::pipeline::QueryPool::create(*dev_);
    completion_ = native_surface::pipeline::start_completion_thread(dev_);
    std::random_device random;
    cache_ = decltype(cache_)(8, IdentityHash{(uint64_t(random()) << 32) | random()});
}

SurfaceRenderer::~SurfaceRenderer() {
    VkDevice d = dev_->handle;
    // Frames still on the GPU hold their sets and textures; the pipelines go once it is idle.
    // Through the device, under its queue lock: the completion thread may be submitting.
    dev_->poll(true);
    dev_->wait_idle();
    dev_->poll(true);
    completion_->close();
    // Each Set shares ownership of the pool, so the draws go before pool_ is reset below.
    draws_.clear();
    cache_.clear();
    vkDestroyPipeline(d, pipeline_, nullptr);
    for (auto& [format, p] : formats_)
        vkDestroyPipeline(d, p, nullptr);
    if (dissolve_)
        vkDestroyPipeline(d, dissolve_->second, nullptr);
    vkDestroyShaderModule(d, vert_, nullptr);
    vkDestroyShaderModule(d, frag_, nullptr);
    vkDestroySampler(d, sampler_, nullptr);
    pool_.reset();
    vkDestroyPipelineLayout(d, layout_, nullptr);
    vkDestroyDescriptorSetLayout(d, set_layout_, nullptr);
}

// Pipelines differ only in target format and blend. The caller owns the handle and must destroy
// it; the layout and both shader modules must already exist.
VkPipeline SurfaceRenderer::make_pipeline(gpu::Format format, bool additive) const {
    return gpu::make_graphics_pipeline(dev_->handle,
                                       {.vertex = vert_,
                                        .fragment = frag_,
                                        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                        .blend = over_blend(additive),
                                        .colour = gpu::vk_format(format),
                                        .layout = layout_,
                                        .cache = dev_->pipeline_cache()},
                                       "the video pipeline");
}

// Does nothing for the constructor's format or one added before, so it may be called freely ahead
// of draw.
void SurfaceRenderer::add_format(gpu::Format format) {
    if (format == format_ ||
        std::any_of(formats_.begin(), formats_.end(), [&](const auto& f) { return f.first == format; }))
        return;
    formats_.emplace_back(format, make_pipeline(format, false));
}

// Holds one dissolve pipeline at a time: asking for the same format again costs nothing, while
// another format waits for the GPU and replaces it.
void SurfaceRenderer::set_dissolve(gpu::Format format) {
    if (dissolve_ && dissolve_->first == format)
        return;
    if (dissolve_) {
        // Frames already recorded may still use the old one.
        dev_->wait_idle();
        vkDestroyPipeline(dev_->handle, dissolve_->second, nullptr);
    }
    dissolve_.emplace(format, make_pipeline(format, true));
}

std::optional<gpu::Format> SurfaceRenderer::dissolve_format() const {
    return dissolve_ ? std::optional(dissolve_->first) : std::nullopt;
}

// Made on first use; a belt already in staging is used as it is.
quarn_staging::Staging& SurfaceRenderer::belt() {
    if (!staging)
        staging.emplace(dev_);
    return *staging;
}

std::shared_ptr<gpu::Texture> SurfaceRenderer::upload_plane(uint32_t width, uint32_t height,
                                                            gpu::Format format, ns::Frame::Plane plane) {
    auto texture = dev_->create_texture(width, height, format,
                                        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    // Bytes of real pixels in a row, as opposed to plane.stride, which is the step between rows in
    // the source.
    const std::size_t row = std::size_t(width) * gpu::texel_size(format);
    // In bands no larger than the chunks the belt keeps, so a stream of frames reuses them.
    const std::size_t padded = (row + 255) / 256 * 256;
    // Sized by rows rounded up to 256 bytes: an R8 plane 1920 wide counts 2048 a row. A row larger
    // than a chunk still gives a band of one, so the loop moves on.
    const uint32_t band = uint32_t(std::max<std::size_t>(1, quarn_staging::POOL_CHUNK_MAX / padded));
    std::vector<std::byte> packed;
    for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        const std::byte* first =
            reinterpret_cast<const std::byte*>(plane.data) + std::size_t(y) * plane.stride;
        std::span<const std::byte> data(first, std::size_t(rows) * row);
        // When the stride equals the row, the band is handed over straight from the frame's
        // memory. Otherwise packed is filled again for each band, so the belt must be done with
        // the bytes once the call returns.
        if (plane.stride != row) {
            // A decoder's rows may be padded: the belt takes them packed.
            packed.resize(std::size_t(rows) * row);
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(packed.data() + std::size_t(r) * row, first + std::size_t(r) * plane.stride, row);
            data = packed;
        }
        belt().write_texture_rows(texture, y, data);
    }
    ++stats_.planes_uploaded;
    // Counts the pixels alone, without the source's row padding.
    stats_.bytes_uploaded += uint64_t(row) * height;
    return texture;
}

// Returns null and fills error when a side is over the device's limit; error is left alone on
// success.
std::shared_ptr<SurfaceTextures> SurfaceRenderer::upload(const std::shared_ptr<const ns::Frame>& frame,
                                                         std::string* error) {
    const uint32_t limit = dev_->limits.maxImageDimension2D;
    if (frame->width > limit || frame->height > limit) {
        *error = "video dimensions exceed this GPU device's texture limit";
        return nullptr;
    }
    auto out = std::make_shared<SurfaceTextures>();
    // Holding the frame keeps its address from being reused, which lets prepare tell a new frame
    // from the cached one by pointer.
    out->frame = frame;
    if (frame->kind == ns::FrameKind::Bgra) {
        out->plane0 = upload_plane(frame->width, frame->height, gpu::Format::Bgra8Unorm, frame->plane(0));
        // The set layout always has two planes, so the single BGRA texture fills both bindings.
        out->plane1 = out->plane0;
    } else {
        // Other kinds have a full-size one-channel plane and a two-channel plane of half the size
        // each way: 1920x1080 comes with 960x540.
        out->plane0 = upload_plane(frame->width, frame->height, gpu::Format::R8Unorm, frame->plane(0));
        out->plane1 =
            upload_plane(frame->width / 2, frame->height / 2, gpu::Format::Rg8Unorm, frame->plane(1));
    }
    ++stats_.frames_uploaded;
    return out;
}

std::shared_ptr<Set> SurfaceRenderer::make_set(const SurfaceTextures& textures,
                                               const std::shared_ptr<gpu::Buffer>& uniforms) {
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pool_->handle;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &set_layout_;
    VkDescriptorSet handle;
    check(vkAllocateDescriptorSets(dev_->handle, &alloc, &handle), "a video frame bind group");
    // The set holds the pool, planes and uniforms its descriptors point at, so whoever keeps the
    // set keeps them all.
    auto set = std::shared_ptr<Set>(new Set{pool_, handle, textures.plane0, textures.plane1, uniforms});
    const VkDescriptorBufferInfo block{uniforms->handle, 0, sizeof(VideoBlock)};
    const VkDescriptorImageInfo planes[2] = {{sampler_, textures.plane0->view, VK_IMAGE_LAYOUT_GENERAL},
                                             {sampler_, textures.plane1->view, VK_IMAGE_LAYOUT_GENERAL}};
    VkWriteDescriptorSet writes[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                      {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
    writes[0].dstSet = writes[1].dstSet = handle;
    writes[0].dstBinding = 0;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &block;
    writes[1].dstBinding = 1;
    // Two descriptors starting at binding 1: the second goes to binding 2, as Vulkan carries a
    // write on into the next binding when type and stages match.
    writes[1].descriptorCount = 2;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[1].pImageInfo = planes;
    vkUpdateDescriptorSets(dev_->handle, 2, writes, 0, nullptr);
    return set;
}

// Sends the whole of draw.block, so callers change that copy first and call this only when it
// differs.
void SurfaceRenderer::write_block(PreparedDraw& draw) {
    belt().write_buffer(draw.uniforms, 0, bytes_of(&draw.block, sizeof draw.block));
    ++stats_.blocks_written;
}

// Rebuilds draws_ for this frame, reusing what it can. Indices for place and draw count only the
// entries kept, so they fall behind the list's own once a surface is skipped for having no frame,
// no area or a failed upload.
void SurfaceRenderer::prepare(std::span<const ns::SurfaceDraw> list, uint32_t width, uint32_t height) {
    // These count from one prepare to the next; frames_uploaded is not reset here and runs on.
    stats_.draws = stats_.planes_uploaded = stats_.blocks_written = 0;
    stats_.bytes_uploaded = 0;
    timing_slot_.reset();
    timestamps_written_ = false;
    if (list.empty()) {
        // With nothing to paint all textures are let go, and the empty list passed to note_shown
        // reports whatever was on screen as gone.
        cache_.clear();
        draws_.clear();
        note_shown({});
        return;
    }
    // A pair for this frame's GPU times; with all eight still in flight the frame goes unmeasured.
    if (query_pool_)
        timing_slot_ = query_pool_->lease();
    // Surfaces no longer painted let go of their frames.
    std::erase_if(cache_, [&](const auto& entry) {
        return std::none_of(list.begin(), list.end(),
                            [&](const ns::SurfaceDraw& d) { return d.surface.identity() == entry.first; });
    });
    std::size_t i = 0;
    std::vector<Shown> now;
    for (const ns::SurfaceDraw& d : list) {
        const auto latest = d.surface.latest_frame();
        const std::uintptr_t id = d.surface.identity();
        if (!latest) {
            cache_.erase(id);
            continue;
        }
        const F4 rect{d.rect[0], d.rect[1], d.rect[2], d.rect[3]};
        // Written as a negated test so that a NaN size is skipped too. The cached textures stay,
        // so a surface that gets its area back with the same frame needs no upload.
        if (!(rect.z > 0) || !(rect.w > 0))
            continue;
        const ns::Frame& frame = *latest->frame;
        std::shared_ptr<SurfaceTextures> textures;
        // A surface listed twice uploads its frame once: the second entry finds what the first put
        // in the cache.
        if (auto hit = cache_.find(id); hit != cache_.end() && hit->second->frame == latest->frame) {
            textures = hit->second;
        } else {
            std::string error;
            textures = upload(latest->frame, &error);
            if (!textures) {
                d.surface.set_error(std::move(error));
                // Without a cache entry the upload is tried again at the next prepare, and the
                // older picture is not shown in its place.
                cache_.erase(id);
                continue;
            }
            cache_[id] = textures;
            d.surface.set_error(std::nullopt);
        }

        const int8_t a = ns::orientation_entry(frame.orientation, 0),
                     b = ns::orientation_entry(frame.orientation, 1);
        const int8_t c = ns::orientation_entry(frame.orientation, 2),
                     e = ns::orientation_entry(frame.orientation, 3);
        // A zero first entry means the picture's axes are swapped, so a 1920x1080 frame is placed
        // as 1080x1920.
        const bool upright = a != 0;
        const Placement placed = place_picture(rect, upright ? frame.width : frame.height,
                                               upright ? frame.height : frame.width, d.fill);
        VideoBlock block;
        // The offset starts at zero each time. A draw that place moved therefore differs from this
        // block and is written again, so place has to follow every prepare.
        block.viewport = {float(width), float(height), 0, 0};
        block.node = rect;
        block.image = placed.image;
        block.radii = {d.radii[0], d.radii[1], d.radii[2], d.radii[3]};
        block.clip = {d.clip[0], d.clip[1], d.clip[2], d.clip[3]};
        block.fade = {d.fade[0], d.fade[1], d.fade[2], d.fade[3]};
        // A NaN opacity would spread through the blend: it draws nothing instead.
        const float opacity = d.opacity > 0 ? std::min(d.opacity, 1.0f) : 0.0f;
        // The third value picks the transfer: 2 whenever srgb_blend is set, whatever the frame
        // says, otherwise 1 for Bt709 and 0 for the rest.
        block.color = {float(frame.kind), frame.bt709 ? 1.0f : 0.0f,
                       srgb_blend ? 2.0f : (frame.transfer == ns::Transfer::Bt709 ? 1.0f : 0.0f), opacity};
        // The size here is the frame as stored, before any turn, unlike the one given to
        // place_picture.
        block.sampling = {placed.pixel_exact ? 1.0f : 0.0f, float(frame.width), float(frame.height),
                          latest->mirrored ? 1.0f : 0.0f};
        block.orient = {float(a), float(b), float(c), float(e)};

        // Recorded before place can touch the block, so note_shown compares like with like from
        // one frame to the next.
        now.push_back({id, latest->frame, block, d.at_instance});
        // Reuse goes by position and textures. If A, B becomes B, A, both slots get new buffers
        // and sets, though the textures still come from the cache.
        if (i < draws_.size() && draws_[i].textures == textures) {
            PreparedDraw& draw = draws_[i];
            if (!(draw.block == block)) {
                draw.block = block;
                write_block(draw);
            }
            draw.at_instance = d.at_instance;
            draw.surface = d.surface;
            draw.drawn = false;
        } else {
            PreparedDraw draw{.surface = d.surface};
            draw.uniforms = dev_->create_buffer(
                sizeof(VideoBlock), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                false);
            draw.textures = textures;
            draw.set = make_set(*textures, draw.uniforms);
            draw.block = block;
            draw.at_instance = d.at_instance;
            write_block(draw);
            if (i < draws_.size())
                draws_[i] = std::move(draw);
            else
                draws_.push_back(std::move(draw));
        }
        ++i;
    }
    // Drops the draws left over from a longer list; frames still in flight hold their sets and
    // textures through the encoder.
    draws_.resize(i);
    stats_.draws = uint32_t(i);
    note_shown(std::move(now));
}

void SurfaceRenderer::note_shown(std::vector<Shown> now) {
    const auto change = [](const Shown& s, bool before) {
        const VideoBlock& b = s.block;
        // The node is an origin and a size, the clip two corners; the result is corners. A node at
        // 0..100 with a clip of 200..300 gives 200..100, which covers nothing.
        const F4 box{std::max(b.node.x, b.clip.x), std::max(b.node.y, b.clip.y),
                     std::min(b.node.x + b.node.z, b.clip.z), std::min(b.node.y + b.node.w, b.clip.w)};
        return Change{box, s.at_instance, before};
    };
    for (const Shown& s : shown_)
        if (std::find(now.begin(), now.end(), s) == now.end())
            changes_.push_back(change(s, true));
    for (const Shown& s : now)
        if (std::find(shown_.begin(), shown_.end(), s) == shown_.end())
            changes_.push_back(change(s, false));
    shown_ = std::move(now);
}

// Sets the target size and offset one draw is painted with, and writes nothing if they already
// hold. The index must be below the number of draws the last prepare kept.
void SurfaceRenderer::place(std::size_t index, uint32_t width, uint32_t height, float x, float y) {
    PreparedDraw& draw = draws_[index];
    const F4 viewport{float(width), float(height), x, y};
    if (draw.block.viewport == viewport)
        return;
    draw.block.viewport = viewport;
    write_block(draw);
}

// Records one prepared draw into the pass already begun on the encoder, whose target must have the
// given format. It leaves its own pipeline and set 0 bound, so the caller has to bind its own
// again before drawing anything else.
void SurfaceRenderer::draw(gpu::Encoder& encoder, std::size_t index, gpu::Format format, bool dissolve) {
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (dissolve) {
        KESTRIN_ASSERT(dissolve_, "prepared dissolve surface");
        KESTRIN_ASSERT(dissolve_->first == format, "a dissolve surface drawn to another format");
        pipeline = dissolve_->second;
    } else if (format == format_) {
        pipeline = pipeline_;
    } else {
        auto it =
            std::find_if(formats_.begin(), formats_.end(), [&](const auto& f) { return f.first == format; });
        KESTRIN_ASSERT(it != formats_.end(), "SurfaceRenderer::add_format first");
        pipeline = it->second;
    }
    PreparedDraw& draw = draws_[index];
    draw.drawn = true;
    vkCmdBindPipeline(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(encoder.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &draw.set->handle, 0,
                            nullptr);
    // Four vertices make the strip's quad; no vertex buffer is bound here.
    vkCmdDraw(encoder.cmd, 4, 1, 0, 0);
    // The frame (a decoder's buffer included) stays until the GPU is done with this pass.
    encoder.keep(draw.set);
    encoder.keep(draw.textures);
}

} // namespace quarn::render
