#include "quarn/quarn/runtime/paint/paint_pose.hpp"

#include "quarn/motion/store/typed.hpp"

namespace quarn::runtime::props {

namespace {
constexpr quarn_motion::store::PropKey STORED_KEYS[] = {88, 69, 70, 71, 72, 90};
constexpr quarn_motion::store::PropKey LIVE_KEYS[] = {91, 92, 93};
} // namespace

bool paint_pose_springing(const quarn_motion::store::AnimationStore& store, std::uint64_t id) {
    for (const auto k : STORED_KEYS)
        if (store.find(id, k))
            return true;
    for (const auto k : LIVE_KEYS)
        if (quarn_motion::store::typed::is_track_live(store, id, k))
            return true;
    return false;
}

} // namespace quarn::runtime::props
