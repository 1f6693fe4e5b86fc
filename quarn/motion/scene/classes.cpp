// Motion classes and the ready-from-rest pairs of scene nodes.

#include <algorithm>

#include "base/check.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene {

// Creates the node's record on first use, then looks it up again because `r` has to point at the
// stored entry.
void Scene::set_class_motion(NodeId id, std::uint8_t cls, const layer::MotionSpec& spec) {
    KESTRIN_ASSERT(cls < MOTION_CLASSES, "motion class out of range");
    ClassRecord* r = class_records_.find(id);
    if (!r) {
        class_records_.set(id, {});
        r = class_records_.find(id);
    }
    r->specs[cls] = spec;
}

// Without a spec of its own, the class moves with the enter spring of the node's transition, or
// with that of a default transition when the node is unknown. Asking never creates a record.
layer::MotionSpec Scene::class_motion(NodeId id, std::uint8_t cls) const {
    KESTRIN_ASSERT(cls < MOTION_CLASSES, "motion class out of range");
    if (const ClassRecord* r = class_records_.find(id); r && r->specs[cls])
        return *r->specs[cls];
    const auto at = slot(id);
    const spring::Spring sp =
        at ? node(*at).transition.springs.enter : transition::Transition{}.springs.enter;
    return props::spring_spec(sp);
}

void Scene::mark_ready_from_rest(NodeId id, PropKey k) {
    ClassRecord* r = class_records_.find(id);
    if (!r) {
        class_records_.set(id, {});
        r = class_records_.find(id);
    }
    // The search keeps a key from being listed twice, so marking it again is harmless.
    if (std::find(r->ready.begin(), r->ready.end(), k) == r->ready.end())
        r->ready.push_back(k);
}

// A node without a record counts as not ready.
bool Scene::ready_from_rest(NodeId id, PropKey k) const {
    const ClassRecord* r = class_records_.find(id);
    return r && std::find(r->ready.begin(), r->ready.end(), k) != r->ready.end();
}

} // namespace quarn_motion::scene
