#pragma once
// Skipping subtrees that lie off screen without reading their nodes. The paint pass reads three
// large records per node (the runtime node, the scene node and the layout style); walking a
// long list scrolled far away would cost it that memory for every node even though nothing is
// drawn. Beside the node list the pass keeps one small record per node: how far its subtree
// reached as last drawn, what its parent handed it then, and where the subtree ends in paint
// order. A subtree nothing of which moved or changed since, handed the same by its parent and
// reaching nowhere on screen, is passed over whole: its per-node paint records from last time
// still hold.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::cull {

inline constexpr std::uint32_t NONE = ~std::uint32_t{0};

// What a node's parent hands its subtree that decides where and how the subtree is drawn.
struct Inherited {
    render::F4 clip = render::NO_CLIP;
    float scale_x = 1, scale_y = 1, shift_x = 0, shift_y = 0;
    float opacity = 1, blur = 0, hover = 0;
    render::F4 fades, fade_edges;
    std::uint32_t turn = 0;
    bool operator==(const Inherited&) const = default;
};

// Per node flags; OWN_ bits describe the node, the others its whole subtree once folded.
inline constexpr std::uint8_t QUIET = 1; // drew nothing and left nothing but its records
inline constexpr std::uint8_t KEYED = 2; // input finds it by its drawn rect (an id map entry)
inline constexpr std::uint8_t OWN_KEYED = 4;

struct CullCache {
    // What the records describe; a pass for anything else rebuilds them.
    std::uint64_t node_generation = 0;
    std::uint64_t apply_count = 0;
    std::size_t count = 0;
    float pixel_scale = 0;
    bool ordered = false;
    bool valid = false;
    std::uint64_t samples_seen = 0; // the scene's pose samples the records have taken in
    std::uint32_t focused = NONE;   // the node drawing focus when the records were made
    std::size_t walked = 0;         // nodes the last pass walked rather than passed over

    std::vector<std::uint32_t> parent; // tree index, NONE for a root
    std::vector<std::uint32_t> end;    // paint position past the subtree; 0: not contiguous
    std::vector<std::uint8_t> has_children;
    std::vector<std::uint8_t> dirty; // must be walked: it or a descendant changed
    std::vector<std::uint8_t> flags;
    std::vector<render::F4> reach;    // min/max device px, grown by what it spreads
    std::vector<Inherited> inherited; // the parent's hand-down when `reach` was measured
    std::vector<std::uint64_t> stamp; // the node's id, for keyed nodes

    // Describes a new node list (parents by tree index, parents first) painted in `order`
    // (paint position to tree index; empty: tree order); every node is dirty.
    void rebuild(std::span<const std::uint32_t> parents, std::span<const std::uint32_t> order);
    // Node `i` changed: it and its ancestors are walked next pass.
    void mark(std::size_t i);
    // After a pass: each walked node's reach and flags take in its children's.
    void fold();

  private:
    std::vector<std::uint32_t> position_, first_, last_, size_; // scratch of `rebuild`
};

// A min/max box that contains nothing, for unions to start from.
inline constexpr render::F4 EMPTY_REACH{1e30f, 1e30f, -1e30f, -1e30f};

} // namespace quarn::runtime::cull
