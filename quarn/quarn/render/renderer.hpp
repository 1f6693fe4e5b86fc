#pragma once
// Draws one target's instance list with the single "uber" program: per frame `prepare`
// brings the GPU copies up to date through the staging belt (only what changed), then
// `draw` records one pass that draws the list batch by batch, and `submit` sends it.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/render/atlas.hpp"
#include "quarn/quarn/render/damage.hpp"
#include "quarn/quarn/render/gpu_springs.hpp"
#include "quarn/quarn/render/instance.hpp"

namespace quarn::native_surface {
struct SurfaceDraw;
} // namespace quarn::native_surface

namespace quarn::gpu {
class Device;
class Encoder;
class QuerySet;
class Texture;
} // namespace quarn::gpu

namespace quarn::render {

// Instances [first, end) drawn with one pair of textures.
struct Batch {
    uint32_t first, end;
    bool glyph;    // an overflow glyph page batch; else an image page batch
    uint32_t page; // overflow page index, or image page
    bool operator==(const Batch&) const = default;
};

// What the last `prepare` did, for tests and tooling.
struct Counters {
    uint64_t uploaded_bytes = 0;  // through the belt
    uint32_t instance_runs = 0;   // instance ranges written
    uint32_t capacity = 0;        // instance buffer capacity
    uint32_t pipelines_built = 0; // over the renderer's life
    uint64_t redrawn = 0;         // pixels the last `draw_retained` drew anew
    uint32_t redrawn_boxes = 0;   // in how many boxes
};

// The isolated layers of the last frame, for tests and tooling.
struct LayerStats {
    uint32_t targets = 0;        // layers drawn through a target this frame
    uint64_t bytes = 0;          // their textures, 8 bytes a texel (targets and blur work textures)
    uint32_t passes = 0;         // render passes the layers need this frame
    uint64_t created = 0;        // targets created over the renderer's life
    uint64_t retained_bytes = 0; // the retained pool and retained layers in use
};

// One scope of the last frame, for tests and tooling.
struct LayerInfo {
    bool target = false; // drawn through a target (else inline or invisible)
    bool live = false;   // its contents are drawn this frame
    uint32_t width = 0, height = 0;
    uint32_t blur_passes = 0;
    uint32_t work_width = 0, work_height = 0; // the reduced work texture of a blur
};

// The backdrop blurs and effect slots of the last frame, for tests and tooling.
struct EffectStats {
    uint32_t prepared = 0;                 // backdrop blurs prepared (at most four)
    uint32_t drawn = 0;                    // backdrop blurs drawn since
    uint32_t copies = 0;                   // backdrop copies made since
    uint32_t blur_passes = 0;              // pyramid passes recorded since
    uint32_t pyramid_w = 0, pyramid_h = 0; // the pyramid's level 0
    uint64_t pyramids_created = 0;         // over the renderer's life
};

// What the native surfaces of the last frame cost, for tests and tooling.
struct SurfaceStats {
    uint32_t draws = 0;           // surfaces prepared to draw
    uint32_t planes_uploaded = 0; // plane textures made and filled
    uint64_t bytes_uploaded = 0;  // their bytes
    uint32_t blocks_written = 0;  // uniform blocks rewritten
    uint64_t frames_uploaded = 0; // over the renderer's life
};

struct LoadOp {
    bool clear = true;
    F4 colour; // premultiplied, in the target's colour space
};

// Where a frame's GPU time goes: a timestamp as its first pass begins (a layer's, when it has
// layers) and one once its frame pass has ended, so the span covers every pass of the frame.
struct PassTimestamps {
    std::shared_ptr<gpu::QuerySet> set;
    uint32_t begin = 0, end = 1;
};

class Renderer {
  public:
    Renderer(std::shared_ptr<gpu::Device> device, gpu::Format format);
    // A renderer whose instances follow springs in the vertex stage: instance i of every frame
    // follows node `springs.ids[i]`. Stops the program without nodes or ids, or when an id names
    // no node.
    Renderer(std::shared_ptr<gpu::Device> device, gpu::Format format, GpuSprings springs);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The formats the renderer may draw to; a pipeline is built for each instance kind the first
    // time the kind is drawn to a format.
    void set_format(gpu::Format format);
    void add_format(gpu::Format format);
    gpu::Format format() const;
    // Builds the pipelines of these instance kinds for the current format now, so that the first
    // frame drawing them doesn't wait for them.
    void prepare_programs(std::span<const int> kinds);
    // Builds these pipelines (a target format and an instance kind each, in the order given) on
    // a worker thread of low priority from now on, those built already left out: a frame that
    // needs one takes it when it is done, waits for it while it is being built, and builds it
    // itself while it waits its turn. The pipeline cache is saved when all are built.
    void build_ahead(std::span<const std::pair<gpu::Format, int>> pipelines);
    // Pipelines built ahead and not yet taken by a frame, and those still to build.
    std::size_t ahead_unused() const;

    void upload_images(std::span<ImagePage> pages);
    // Brings the frame's native surfaces to the GPU; called before `prepare`. A surface whose
    // frame can't be uploaded is left out and told why (`NativeSurface::error`).
    void prepare_surfaces(std::span<const native_surface::SurfaceDraw> surfaces, uint32_t width,
                          uint32_t height);
    void prepare(GlyphAtlas& atlas, std::span<const Instance> instances, uint32_t width, uint32_t height);
    void draw(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target, F4 clear);
    void draw_over(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target);
    // Draws the prepared frame into the frame the renderer keeps between these calls, anew
    // only where it differs from the frame kept (all of it when none is kept, or one of
    // another size, format or clear colour), then copies the kept frame into `target` (which
    // takes copies). Returns the boxes drawn anew, in target pixels: empty when the prepared
    // frame changes nothing.
    std::vector<damage::Box> draw_retained(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target,
                                           F4 clear);
    // Records the frame; with `timing`, the caller's own timestamps are written.
    void encode_pass(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target, LoadOp load,
                     const PassTimestamps* timing = nullptr);
    // Draws instances [first, end) into a pass the caller has begun on `encoder` for a
    // target of `format`; the staging belt's copies are submitted on their own first.
    void draw_range(gpu::Encoder& encoder, gpu::Format format, uint32_t first, uint32_t end);
    void submit(std::unique_ptr<gpu::Encoder> encoder);

    // The time the spring tracks are sampled at, in their epoch; the caller keeps it current.
    void set_spring_clock(double seconds);
    // When every spring track has come to rest (0 without springs).
    double settle_time() const;

    const Counters& counters() const;
    LayerStats layer_stats() const;
    std::vector<LayerInfo> layer_info() const;
    EffectStats effect_stats() const;
    SurfaceStats surface_stats() const;
    // Pairs of video timestamp queries not leased (0 before surfaces or without timestamps).
    std::size_t free_timing_pairs() const;
    std::span<const Batch> batches() const;
    uint64_t staging_lost() const;
    uint64_t staging_chunks_created() const; // upload chunks made over the renderer's life
    uint64_t staging_pending() const;        // bytes of copies not yet recorded

  private:
    Renderer(std::shared_ptr<gpu::Device> device, gpu::Format format, const GpuSprings* springs);
    struct State;
    std::unique_ptr<State> s_;
};

// A target for snapshots: a texture and a buffer to read it back through.
class Offscreen {
  public:
    static Offscreen with_format(const std::shared_ptr<gpu::Device>& device, uint32_t width, uint32_t height,
                                 gpu::Format format);
    // Records a copy of the whole texture into `buffer` (the readback buffer by default).
    void copy_to(gpu::Encoder& encoder) const;
    // Waits for the GPU and returns the rows without their padding.
    std::vector<uint8_t> read(gpu::Device& device) const;

    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<void> readback; // a gpu::Buffer
    uint32_t width = 0, height = 0;
    uint32_t padded_row = 0; // width × texel size rounded up to 256
};

// Bytes per padded row of a readback copy.
uint32_t padded_row(uint32_t width, uint32_t texel_size);

} // namespace quarn::render
