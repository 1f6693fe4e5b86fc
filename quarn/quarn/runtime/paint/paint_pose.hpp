#pragma once
// Whether a node's paint pose is still moving, so paint keeps asking for frames.

#include <cstdint>

#include "quarn/motion/store/store.hpp"

namespace quarn::runtime::props {

// True while one of the node's paint-pose properties has a track: the icon turn and the
// shadow colours and offset count while they are stored at all, the other shadow keys only
// while their track is live.
bool paint_pose_springing(const quarn_motion::store::AnimationStore& store, std::uint64_t id);

} // namespace quarn::runtime::props
