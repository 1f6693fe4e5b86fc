#pragma once
// Travel as free functions, the way the runtime's flights call it.

#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene::travel {

// Hands the source's look over to the destination, which flies from the source's place;
// the source is removed at once.
inline void start_travel(Scene& s, NodeId source, NodeId destination, const LayoutAnim& anim, float dx,
                         float dy) {
    s.start_travel(source, destination, anim, dx, dy);
}

// Moves a node from a world rect into its layout place along a path.
inline void travel_to(Scene& s, NodeId id, const value::Rect& rect, const LayoutAnim& anim) {
    s.travel_to(id, rect, anim);
}

} // namespace quarn_motion::scene::travel
