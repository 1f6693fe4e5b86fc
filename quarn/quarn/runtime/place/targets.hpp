#pragma once
// Property targets of the apply phase: every visited node hands the motion scene the new value
// of its animated properties, instantly when the change must not animate, else with its
// spring. A rebuilt node's colours start from what the previous build drew, and growing text
// reveals its new words one after another.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quarn/motion/scene/scene.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// The motion class of colours.
inline constexpr std::uint8_t COLOUR_CLASS = 5;

// Hands a colour to the scene: the previous build's colour, when the node had one and no
// track runs yet, is written first so the change starts from what was drawn; then the new
// colour is set (`direct`) or sprung toward. Nothing is created for a colour that stays.
void paint_colour(quarn_motion::scene::Scene& scene, std::uint64_t id, quarn_motion::scene::PropKey key,
                  std::optional<el::Color> previous, el::Color now, bool direct, float duration,
                  float bounce);

// Where the words of `text` from byte `from` on start: a byte that is no separator (9 to 32)
// after one that is, or at `from` itself: the rest of a word that streaming cut is revealed
// as a word of its own rather than shown at once.
std::vector<std::uint32_t> word_starts(std::string_view text, std::uint32_t from);

// The time between two revealed words with `pending` words waiting: 0.02 s for one, falling
// to 0.0055 s from 24 on; 0 under reduced motion.
double reveal_interval(std::size_t pending, bool reduced_motion);

// Hands one value to the scene: set at once when `direct`; otherwise, unless the track
// already heads there, animated with `spec` or, without one, the spring (duration, bounce).
// A value without a track starts from `start`.
void animate_property(quarn_motion::scene::Scene& scene, std::uint64_t id, quarn_motion::scene::PropKey key,
                      std::uint8_t motion_class, bool direct,
                      const std::optional<quarn_motion::layer::MotionSpec>& spec, float value, float start,
                      float duration, float bounce);

// What one node's targets depend on beyond the node.
struct TargetInputs {
    bool instant = false;           // property changes are instant
    bool in_scene = false;          // before this apply
    bool leaving = false;           // before this apply
    bool quiet = false;             // the node mounts quietly
    const Node* previous = nullptr; // its record in the previous build
};

// Opacity, group rest opacity, own scale and turn, offset, fill and word reveal of one built
// node.
void set_targets(RuntimeCore& rt, const Node& n, const TargetInputs& in);

} // namespace quarn::runtime::place
