/*
 * Keeps at most one displacement per owner and brings it back to zero. A fresh displacement goes
 * to follow, which either hands it back to be applied at once or stores it as a slide; step then
 * shrinks one node's stored offsets, in proportion to its remaining growth at first and by spring
 * afterwards.
 */
#include "quarn/quarn/runtime/paint/content_slide.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/render/num.hpp"

namespace quarn::runtime::content_slide {

namespace {
constexpr float SETTLED_GAP = 1.0f / 64.0f;
constexpr float REST_OFFSET = 1.0f / 128.0f;
constexpr float REST_SPEED = 0.5f;
constexpr float DT = 1.0f / 240.0f;
} // namespace

float ContentSlides::follow(uint64_t owner, uint64_t node, Track track, float x) {
    float carried = 0;
    for (size_t i = 0; i < slides_.size(); ++i) {
        if (slides_[i].owner == owner) {
            carried = slides_[i].offset;
            // Swap with the last and pop: the order of slides is not kept.
            slides_[i] = slides_.back();
            slides_.pop_back();
            break;
        }
    }
    x = x + carried;
    const float gap = track.goal - track.value;
    if (x * gap < 0 && std::fabs(gap) > SETTLED_GAP) {
        slides_.push_back({true, track.value, owner, node, x, 0});
        return 0;
    }
    return x;
}

bool ContentSlides::step(uint64_t node, Track track, uint32_t n, quarn_motion::spring::Spring spring) {
    const float span = float(n) * DT;
    for (auto& s : slides_) {
        if (s.node != node)
            continue;
        if (s.tracking) {
            const float remaining = track.goal - s.anchor;
            if (std::fabs(remaining) > SETTLED_GAP && remaining * s.offset < 0) {
                // The offset shrinks by the share of growth still left since the previous step.
                // With goal 100, anchor 60 and value 80, the ratio is 20/40, so an offset of -20
                // becomes -10; a value past the goal clamps to 0.
                const float ratio = render::num::clamp((track.goal - track.value) / remaining, 0.0f, 1.0f);
                const float next = s.offset * ratio;
                // Zero steps keep the old velocity, which the spring later starts from.
                if (span > 0)
                    s.velocity = (next - s.offset) / span;
                s.offset = next;
                s.anchor = track.value;
                continue;
            }
            s.tracking = false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const auto st = spring.sample(s.offset, s.velocity, 0.0f, DT);
            s.offset = st.value;
            s.velocity = st.velocity;
        }
    }
    std::erase_if(slides_, [](const Slide& s) {
        return std::fabs(s.offset) <= REST_OFFSET && (s.tracking || std::fabs(s.velocity) <= REST_SPEED);
    });
    return std::any_of(slides_.begin(), slides_.end(), [node](const Slide& s) { return s.node == node; });
}

void ContentSlides::land(uint64_t node) {
    std::erase_if(slides_, [node](const Slide& s) { return s.node == node; });
}

void ContentSlides::keep(std::span<const uint64_t> nodes) {
    std::erase_if(slides_, [nodes](const Slide& s) {
        return std::find(nodes.begin(), nodes.end(), s.node) == nodes.end();
    });
}

} // namespace quarn::runtime::content_slide
