#include "quarn/quarn/runtime/paint/paint_pose.hpp"

#include "quarn/motion/scene/scene.hpp"
#include "quarn/motion/store/typed.hpp"

namespace quarn::runtime::props {

namespace {
namespace prop_key = quarn_motion::scene::key;
// The paint pose springs while any of these has a track (the icon's turn, the shadows' colours,
// the first shadow), or while one of the other shadows' tracks is live.
constexpr quarn_motion::store::PropKey STORED_KEYS[] = {
    prop_key::ICON_TURN,        prop_key::SHADOW_COLOR,     prop_key::SHADOW_COLOR + 1,
    prop_key::SHADOW_COLOR + 2, prop_key::SHADOW_COLOR + 3, prop_key::SHADOW};
constexpr quarn_motion::store::PropKey LIVE_KEYS[] = {prop_key::SHADOW + 1, prop_key::SHADOW + 2,
                                                      prop_key::SHADOW + 3};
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
