#pragma once
// What one window's paint pass leaves, below the code that paints: per node, where and how it
// was drawn; the instances, regions and hit list of the frame; the cache layers and culling
// kept between passes, and the pixel snapping and scale settling under way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/render/atlas.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/core/hit.hpp"
#include "quarn/quarn/runtime/core/id_map.hpp"
#include "quarn/quarn/runtime/paint/cache_layer.hpp"
#include "quarn/quarn/runtime/paint/cull.hpp"
#include "quarn/quarn/runtime/paint/pixel_snap.hpp"
#include "quarn/quarn/runtime/paint/turn.hpp"
#include "quarn/quarn/system_material/system_material.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"

namespace quarn::runtime {

// One node as the last paint pass left it, in device pixels; read by its descendants during
// the pass and by input handling until the next one.
struct NodePaint {
    render::F4 clip = render::NO_CLIP; // min x, min y, max x, max y
    render::F4 rect;                   // snapped device rect: x, y, width, height
    // Where the node's subtree lands: screen = world device point × scale + shift, per axis.
    float scale_x = 1, scale_y = 1;
    float shift_x = 0, shift_y = 0;
    float opacity = 1; // effective, clamped to 0..1
    float blur = 0;    // accumulated, device pixels
    float hover = 0;   // 0..1, own or inherited
    // Soft edges the subtree fades out at: lengths (left, top, right, bottom, device px) and
    // the edge each starts from (min x, min y, max x, max y).
    render::F4 fades;
    render::F4 fade_edges;
    std::int32_t z = 0;
    bool on_screen = false;
    bool group_open = false;
    bool painted = false; // the node had a presented pose
};

// The scale a node was last drawn at (its own, not its ancestors'), kept by node index for
// the node whose id it names.
struct ScaleSeen {
    std::uint64_t id = 0;
    float x = 1, y = 1;
    bool settling = false; // the node has an entry in the settle map
};

// What a node's pixel snapping settled on last pass, kept by node index for the node whose id
// it names.
struct SnapSlot {
    std::uint64_t id = 0;
    std::optional<pixel_snap::SnapState> state;
};

// A node carrying help text or taking gestures: its rect (points) and how long the hit list was
// when it was recorded (later hits lie above it).
struct PaintRegion {
    geometry::Rect rect{};
    std::uint64_t id = 0;
    std::size_t hits = 0;
};

// A node drawn with a surface material, for the window's shadow pass.
struct ShadowCaster {
    render::F4 rect; // device x, y, width, height
    std::uint64_t id = 0;
    float radius = 0;
    float opacity = 1;
    std::uint8_t material = 0;
    bool smooth = false;
};

inline constexpr float NO_CLIP_EDGE = 1'000'000.0f;
// The clip of a node under no clipping element.
inline constexpr geometry::Rect NO_CLIP_RECT =
    geometry::Rect::from_corners(-NO_CLIP_EDGE, -NO_CLIP_EDGE, NO_CLIP_EDGE, NO_CLIP_EDGE);

// Per node: the clip in force for its children (pixels), its turned layer
// (1-based index into `turned_layers`, 0 none) and its effective opacity.
struct PaintSlot {
    geometry::Rect clip = NO_CLIP_RECT;
    std::uint32_t turn = 0;
    float opacity = 1;
};

// Per node inside a turned layer: its rect in the layer's unturned coordinates (points) and
// the clip it applies to its children (pixels, same coordinates).
struct TurnRect {
    geometry::Rect local{};
    geometry::Rect clip = NO_CLIP_RECT;
};

// What a cache root's subtree left for input when it was last walked: the hits and help and
// drop regions of its descendants (regions count hits from the subtree's first), under the tag
// and clip it was drawn with, for a replay that passes over the subtree.
struct CachedInput {
    std::uint64_t tag = 0;
    render::F4 clip;
    std::vector<HitEntry> hits;
    std::vector<PaintRegion> tooltips;
    std::vector<PaintRegion> drops;
};

// What the paint pass fills every frame; its owner adds the lists as it lands.
struct PaintOutputs {
    // What the renderer draws, in paint order; the glyph pages are the text system's atlas and
    // the image pages the runtime's image atlas.
    std::vector<render::Instance> instances;
    std::vector<render::PaintSlot> slots;       // backdrop blurs and effects beside the instances
    std::vector<std::uint32_t> instance_z;      // per instance, when the z-list option is on
    std::vector<render::ImagePage> image_pages; // the image atlas as last handed to a renderer
    std::vector<std::array<float, 4>> hit_areas;
    std::vector<PaintRegion> tooltip_regions;
    std::vector<PaintRegion> gesture_regions;
    std::vector<PaintRegion> drop_regions; // elements that take file drops, as drawn
    std::vector<ShadowCaster> shadow_casters;
    // Where a transparent window shows the desktop's material behind its content: every
    // material surface of the frame, in device pixels, its corners as one radius.
    std::vector<system_material::MaterialRequest> material_regions;
    std::vector<NodePaint> nodes;              // per node index
    std::vector<std::uint8_t> on_screen_bytes; // per node index
    std::vector<float> opacity;                // per node index: effective opacity
    std::vector<std::array<float, 4>> screen;  // per node index: logical x, y, width, height
    bool current = false;                      // the per-node lists describe the current node list
    std::uint64_t glyphs = 0;                  // glyph instances emitted by the last pass
    std::uint32_t backdrop_blurs = 0;
    // Per node index, filled only while some element fades its children as a group: a child
    // of the node is part way through a fade, so the node composites them together.
    std::vector<std::uint8_t> fade_marks;
    bool loop_running = false; // a loop on screen moves and wants the next frame
    // Nodes whose scale changed lately: when, by id (runtime time). For a short while after
    // a change a node draws its icons stretched and the pass asks for frames until it rests.
    IdMap<double> scale_settle;
    std::vector<ScaleSeen> scale_seen; // per node index
    // Painted rects sit on whole device pixels at rest and glide onto them in motion.
    pixel_snap::Glides glides;
    std::vector<SnapSlot> snap_slots;                        // per node index
    bool scale_settling = false;                             // some node drawn this pass is still settling
    std::vector<text::glyph_cache::GlyphQuad> glyph_scratch; // emptied before each text
    // Each node's slot in the motion scene as the last pass found it, checked before use: a
    // lookup by id costs more than the rest of culling a node.
    std::vector<std::uint32_t> scene_slots;
    std::vector<PaintSlot> paint_slots;
    std::vector<turn::Turn> turned_layers; // `clip` is the layer's box on screen, pixels
    std::vector<TurnRect> turn_rects;
    // Per node, where it was drawn (points); zero width and height: unset.
    std::vector<geometry::Rect> painted_rects;
    IdMap<std::array<float, 4>> screen_rects;
    // The entries of the last pass's `screen_rects`, taken out whole to be filled again: a pass
    // over the same elements allocates none.
    std::vector<IdMap<std::array<float, 4>>::node_type> spare_screen_rects;
    IdMap<float> screen_scales;
    IdMap<bool> on_screen;
    std::vector<std::uint64_t> sticky;
    // Per node, when filled for the current list: how far sticking moved it (above 0 while
    // stuck), and the fade a scroll container draws at its bottom edge (points).
    std::vector<float> sticky_shifts;
    std::vector<float> scroll_edge_fades;
    // The native surfaces drawn this frame, in paint order, each at its place in the instance
    // list; what they show (their videos' versions, their pictures, their places) summed into
    // one hash, so a frame that shows something new on a surface is never taken for the last.
    std::vector<native_surface::SurfaceDraw> surfaces;
    std::uint64_t surface_hash = 0;
    bool drew_surfaces = false; // the last frame drew native surfaces
    bool video_playing = false; // a video drawn this frame wants the next one
    // What lets the next pass skip subtrees that stayed off screen.
    cull::CullCache cull;
    // Cached subtrees: their entries and what the renderer holds for each.
    cache_layer::CacheMaps cache;
    IdMap<CachedInput> cached_inputs;
};

} // namespace quarn::runtime
