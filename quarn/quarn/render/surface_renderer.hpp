#pragma once
// Draws native surfaces inside the renderer's passes: keeps each surface's newest frame on the
// GPU (uploaded once, reused while the surface still holds the same frame), fills one uniform
// block that places, crops, turns and clips the picture, and draws one quad of the "video"
// program where the surface lies among the instances. Only the renderer's own .cpp files and
// its tests include this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/native_surface/pipeline/timing.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/staging/staging.hpp"

namespace quarn::render {

namespace detail {
struct Pool;
struct Set;
} // namespace detail

// The textures of one uploaded frame, shared by the cache and the frames still drawing it.
struct SurfaceTextures {
    std::shared_ptr<gpu::Texture> plane0, plane1; // plane 1 is plane 0 for a BGRA frame
    std::shared_ptr<const native_surface::Frame> frame;
};

// Where a surface's picture goes and how it is read, as the video program's uniform block.
struct VideoBlock {
    F4 viewport; // target width, height; the target's origin in the window
    F4 node;
    F4 image;
    F4 radii;
    F4 clip;
    U4 fade;
    F4 color;    // frame kind, BT.709 matrix, transfer (2: leave encoded), opacity
    F4 sampling; // pixel-exact, buffer width, height, mirrored
    F4 orient;
    bool operator==(const VideoBlock&) const = default;
};
static_assert(sizeof(VideoBlock) == 144);

// Where a frame of `frame_w` × `frame_h` (after its orientation) goes in a rect: centred,
// fitted inside it or, with `fill`, covering it. At scale 1 the picture starts on a whole
// pixel, so it is drawn texel for texel.
struct Placement {
    F4 image; // x, y, width, height
    bool pixel_exact = false;
};
Placement place_picture(F4 rect, uint32_t frame_w, uint32_t frame_h, bool fill);

class SurfaceRenderer {
  public:
    SurfaceRenderer(std::shared_ptr<gpu::Device> device, gpu::Format format);
    ~SurfaceRenderer();
    SurfaceRenderer(const SurfaceRenderer&) = delete;
    SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

    // Another target format surfaces may be drawn to (normal blending).
    void add_format(gpu::Format format);
    // The additive pipeline for surfaces inside dissolving layers, drawn to `format`.
    void set_dissolve(gpu::Format format);
    std::optional<gpu::Format> dissolve_format() const;

    // Brings this frame's surfaces to the GPU; a frame that fails to upload is skipped and its
    // message left in the surface's error.
    void prepare(std::span<const native_surface::SurfaceDraw> draws, uint32_t width, uint32_t height);
    // Moves draw `index` into a target whose top-left lies at (x, y) in the window.
    void place(std::size_t index, uint32_t width, uint32_t height, float x, float y);
    // Draws draw `index` into the pass begun on `encoder` for a target of `format`.
    void draw(gpu::Encoder& encoder, std::size_t index, gpu::Format format, bool dissolve);
    // The timestamps the frame's passes write when this frame has draws and a leased pair
    // (the caller asked for none of its own); the frame is then measured.
    std::optional<PassTimestamps> pass_timestamps();
    // Finishes and submits the frame's encoder. Every surface drawn hears of the frame twice:
    // now, and once the GPU is done with it (with its GPU times when it was measured).
    void submit(std::unique_ptr<gpu::Encoder> encoder);
    // The pairs of timestamp queries not leased (none without timestamps), for tests.
    std::size_t free_timing_pairs() const { return query_pool_ ? query_pool_->free_pairs() : 0; }

    std::size_t draw_count() const { return draws_.size(); }
    uint32_t at_instance(std::size_t index) const { return draws_[index].at_instance; }
    const SurfaceStats& stats() const { return stats_; }

    // A draw of the frame before that this frame doesn't draw the same (its picture, place, cut
    // or look changed, or it went), or one of this frame the frame before didn't: where it lies
    // (its rect cut by its clip, in the window) and the instance it is drawn before.
    struct Change {
        F4 box; // x0, y0, x1, y1
        uint32_t at_instance = 0;
        bool before = false; // a draw of the frame before
    };
    // The changes since the last prepare's, given once.
    std::vector<Change> take_changes() { return std::exchange(changes_, {}); }

    // Copied from the renderer before every prepare: the target blends encoded values.
    bool srgb_blend = false;
    // The renderer's belt; uploads and uniform writes go through it.
    std::optional<quarn_staging::Staging> staging;

  private:
    struct PreparedDraw {
        std::shared_ptr<detail::Set> set; // "video frame": the block, both planes, the sampler
        std::shared_ptr<gpu::Buffer> uniforms;
        std::shared_ptr<SurfaceTextures> textures;
        native_surface::NativeSurface surface;
        VideoBlock block;
        uint32_t at_instance = 0;
        bool drawn = false;
    };
    // Surface identities are addresses; a seed per renderer keeps their buckets unguessable.
    struct IdentityHash {
        std::uint64_t seed;
        std::size_t operator()(std::uintptr_t v) const;
    };

    VkPipeline make_pipeline(gpu::Format format, bool additive) const;
    std::shared_ptr<SurfaceTextures> upload(const std::shared_ptr<const native_surface::Frame>& frame,
                                            std::string* error);
    std::shared_ptr<gpu::Texture> upload_plane(uint32_t width, uint32_t height, gpu::Format format,
                                               native_surface::Frame::Plane plane);
    std::shared_ptr<detail::Set> make_set(const SurfaceTextures& textures,
                                          const std::shared_ptr<gpu::Buffer>& uniforms);
    void write_block(PreparedDraw& draw);
    quarn_staging::Staging& belt();

    std::shared_ptr<gpu::Device> dev_;
    gpu::Format format_;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    std::vector<std::pair<gpu::Format, VkPipeline>> formats_;
    std::optional<std::pair<gpu::Format, VkPipeline>> dissolve_;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkShaderModule vert_ = VK_NULL_HANDLE, frag_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    std::shared_ptr<detail::Pool> pool_;
    std::vector<PreparedDraw> draws_;
    // What each draw of the last prepare showed, to tell the next one's changes.
    struct Shown {
        std::uintptr_t surface = 0;
        std::shared_ptr<const native_surface::Frame> frame; // held: no later frame takes its address
        VideoBlock block;
        uint32_t at_instance = 0;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown_;
    std::vector<Change> changes_;
    void note_shown(std::vector<Shown> now);
    std::unordered_map<std::uintptr_t, std::shared_ptr<SurfaceTextures>, IdentityHash> cache_;
    SurfaceStats stats_;
    // Timing: none without timestamp support; the slot of the frame being prepared.
    std::shared_ptr<native_surface::pipeline::QueryPool> query_pool_;
    std::shared_ptr<native_surface::pipeline::TimingSlot> timing_slot_;
    bool timestamps_written_ = false;
    std::optional<native_surface::pipeline::CompletionSender> completion_;
};

} // namespace quarn::render
