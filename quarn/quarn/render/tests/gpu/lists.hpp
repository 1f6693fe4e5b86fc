#pragma once
// Building instance lists for the GPU tests: premultiplied colours, rects, and layers opened
// and closed the way the paint step does it.

#include <vector>

#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"

namespace harness {

using namespace quarn::render;

inline F4 colour(float r, float g, float b, float a = 1) {
    return quarn::runtime::blend::premul({r, g, b, a}, false, 1);
}

inline Instance rect(F4 r, F4 fill, float radius = 0) {
    Instance i;
    i.rect = r;
    i.radii = {radius, radius, radius, radius};
    i.fill = fill;
    return i;
}

// Builds a list with layers the way the paint step does: open, children, close.
struct List {
    std::vector<Instance> l;
    std::vector<PaintSlot> slots;
    std::vector<uint32_t> ids;
    std::vector<size_t> open;
    List& begin(F4 r, LayerStyle style, F4 clip = NO_CLIP) {
        open.push_back(l.size());
        l.push_back(Instance::begin_layer(r, clip, style));
        return *this;
    }
    List& turn(float angle, float px, float py) {
        l[open.back()].border = {0, angle, px, py};
        return *this;
    }
    List& retain(float a, float b) {
        l[open.back()].params.w = 1;
        l[open.back()].radii = {a, b, 0, 0};
        return *this;
    }
    List& add(const Instance& i) {
        l.push_back(i);
        return *this;
    }
    List& end() {
        end_layer(l, slots, ids, open.back(), slots.size());
        open.pop_back();
        return *this;
    }
};

} // namespace harness
