#pragma once
// Content that changes abruptly inside a growing node keeps its old place on screen and
// slides home: its displacement shrinks while the node's growth catches up, then springs to 0.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/motion/spring.hpp"

namespace quarn::runtime::content_slide {

// What a slide reads of the node's growth track.
struct Track {
    float value; // current extent
    float goal;  // extent to reach
};

struct Slide {
    bool tracking;
    float anchor;
    uint64_t owner;
    uint64_t node;
    float offset;
    float velocity;
};

class ContentSlides {
  public:
    // The displacement to apply now; a displacement against the growth is taken over.
    float follow(uint64_t owner, uint64_t node, Track track, float displacement);
    // Advances the node's slides by `steps` of 1/240 s; whether any is left.
    bool step(uint64_t node, Track track, uint32_t steps, quarn_motion::spring::Spring spring);
    void land(uint64_t node);
    void keep(std::span<const uint64_t> nodes);

    const std::vector<Slide>& slides() const { return slides_; }

  private:
    std::vector<Slide> slides_;
};

} // namespace quarn::runtime::content_slide
