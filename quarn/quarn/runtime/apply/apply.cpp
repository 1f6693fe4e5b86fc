/*
 * Makes a finished build the runtime's current node list and brings the scene in line with it.
 * apply indexes the built nodes by stamp, mounts or moves them in the scene, then appends the
 * previous nodes that the scene still holds. Positions in rt.id_index and the node list go
 * together: built nodes take the places below `built`, leaving ones those from there on. The steps
 * depend on each other's results, so their order matters.
 */
#include "quarn/quarn/runtime/apply/apply.hpp"

#include <utility>

#include "base/check.hpp"

namespace quarn::runtime::apply {

namespace {

using quarn_motion::scene::Phase;
using quarn_motion::scene::Scene;

bool leaving(const Scene& scene, std::uint64_t id) {
    return scene.phase(id).tag == static_cast<std::uint32_t>(Phase::Leaving);
}

// The scene takes a position and a size here, not two corners. A node that was never laid out gets
// a default rect.
quarn_motion::value::Rect relative_rect(const Node& n) {
    if (!n.layout_cache)
        return {};
    const layout::Layout& l = *n.layout_cache;
    return {l.x, l.y, l.size.width, l.size.height};
}

// Presence and the frame of every built node, in tree order (parents are in the scene before
// their children).
void place_built(RuntimeCore& rt, std::vector<Node>& nodes, bool instant) {
    Scene& scene = rt.scene;
    for (Node& n : nodes) {
        const std::uint64_t id = n.stamp;
        const bool in_scene = scene.contains(id);
        const quarn_motion::value::Rect rect = relative_rect(n);
        // A node built again while it is on its exit takes the insert path too, so that it enters
        // once more instead of finishing its exit.
        if (!in_scene || leaving(scene, id)) {
            quarn_motion::scene::NodeSpec spec;
            // Node::parent is a position in this list, which holds for this build alone; the scene
            // knows its nodes by stamp.
            if (n.parent)
                spec.parent = nodes[*n.parent].stamp;
            spec.rect = rect;
            // A returning node goes on from where its frame was heading.
            if (in_scene)
                if (const auto at = scene.rest(id))
                    spec.rect = *at;
            for (std::size_t k = 0; k < 4; ++k)
                spec.corners.r[k] = n.paint.radii[k];
            spec.opacity = n.paint.opacity;
            spec.transition =
                n.settings && n.settings->transition ? *n.settings->transition : default_transition();
            const bool animate = !instant && !n.flags.quiet_mount;
            scene.insert_delayed(id, spec, animate, 0.0f);
            // A returning node was just inserted at its old resting frame, so it still has to be
            // sent to the frame of this build. A new node already starts there.
            if (in_scene)
                scene.set_frame_drawn(id, rect, quarn_motion::scene::LayoutAnim::springs(0.3f, 0.0f), {});
            continue;
        }
        const quarn_motion::scene::LayoutAnim anim =
            instant ? quarn_motion::scene::LayoutAnim::instant()
                    : quarn_motion::scene::LayoutAnim::springs(0.3f, 0.0f);
        scene.set_frame_drawn(id, rect, anim, {});
        if (n.settings && n.settings->transition)
            scene.set_transition(id, *n.settings->transition);
    }
}

// Previous nodes that are gone from the build: released when the scene let them go already,
// otherwise unmounted or sent on their exit, and kept appended while the scene holds them.
void keep_leaving(RuntimeCore& rt, std::vector<Node>& previous, std::vector<Node>& nodes, std::size_t built,
                  bool instant, bool fresh) {
    Scene& scene = rt.scene;
    for (Node& old : previous) {
        const std::uint64_t id = old.stamp;
        // Skips nodes that are built again, and drops for good those the scene has let go of.
        if (rt.id_index.contains(id) || !scene.contains(id))
            continue;
        std::optional<std::size_t> parent_at;
        // Parents come first in `previous`, so this one may already have been moved out; a move of
        // Node must leave its stamp readable.
        if (old.parent && *old.parent < previous.size())
            if (const auto it = rt.id_index.find(previous[*old.parent].stamp); it != rt.id_index.end())
                parent_at = it->second;
        // A position at or past `built` belongs to a parent that is itself leaving. With built =
        // 10, a parent at 4 is present and one at 12 is not.
        const bool parent_present = parent_at && *parent_at < built;
        if (!old.parent || parent_present) {
            // A reset unmounts at once. An instant frame does so only for nodes not yet leaving,
            // so an exit already under way runs on.
            if (fresh || (instant && !leaving(scene, id)))
                scene.unmount(id);
            else if (!leaving(scene, id))
                scene.remove(id);
        }
        // Otherwise the node goes with its leaving parent.
        Node kept = std::move(old);
        // The old parent position meant the previous list, so it is replaced by the one in the new
        // list. The index entry below is set before the push, while nodes.size() is still the
        // place this node will take, and its children find it there.
        kept.parent = parent_at ? std::optional<std::uint64_t>(*parent_at) : std::nullopt;
        rt.id_index[id] = nodes.size();
        nodes.push_back(std::move(kept));
    }
}

// Each list remembers which rows it mounted, so the next window takes them along.
void note_mounted_rows(RuntimeCore& rt) {
    for (auto& [path, entry] : rt.virtual_lists) {
        virtual_list::VirtualList& list = entry.list;
        list.mounted_keys.clear();
        // The window may reach past the end of a list that has fewer rows: start 5, end 12 and 9
        // rows give rows 5 to 8.
        for (std::size_t i = list.start; i < list.end && i < list.count(); ++i)
            list.mounted_keys.insert(list.keys()[i]);
    }
}

// Children of a parent that mounts quietly and is new to the scene mount quietly too; tree
// order makes this one forward pass.
void inherit_quiet_mount(const Scene& scene, std::vector<Node>& nodes) {
    // Has to run before place_built, which inserts the parents and so would make each of them look
    // old to the scene.
    for (Node& n : nodes)
        if (!n.flags.quiet_mount && n.parent && nodes[*n.parent].flags.quiet_mount &&
            !scene.contains(nodes[*n.parent].stamp))
            n.flags.quiet_mount = 1;
}

// Lists whose stack is no longer built are forgotten.
void drop_gone_lists(RuntimeCore& rt) {
    // A list stays only while its key has an id and that id has a place among the built nodes. A
    // place at or past node_count is that of a leaving node, so node_count must already be the one
    // of this build.
    std::erase_if(rt.virtual_lists, [&](const auto& item) {
        const auto k = rt.key_ids.find(item.first);
        if (k == rt.key_ids.end())
            return true;
        const auto at = rt.id_index.find(k->second);
        return at == rt.id_index.end() || at->second >= rt.last_build.node_count;
    });
}

} // namespace

quarn_motion::transition::Transition default_transition() {
    quarn_motion::transition::Transition t;
    t.enter.opacity = 0.0f;
    t.exit.opacity = 0.0f;
    return t;
}

bool instant_frame(const RuntimeCore& rt, const el_tx::Tx& tx) {
    return rt.apply_count == 0 || tx.skip_animation;
}

void apply(RuntimeCore& rt, Build build, const el_tx::Tx& tx) {
    // Asked before apply_count goes up, or the very first frame would animate.
    const bool instant = instant_frame(rt, tx);
    const bool fresh = tx.reset;
    rt.time_scale = build.time_scale;
    if (build.reduced_motion != rt.scene.reduced_motion())
        rt.scene.set_reduced_motion(build.reduced_motion);
    ++rt.apply_count;

    std::vector<Node> nodes = std::move(build.nodes);
    const std::size_t built = nodes.size();
    rt.id_index.clear();
    rt.id_index.reserve(built);
    for (std::size_t i = 0; i < built; ++i) {
        // The passes below follow parent positions without checking them and count on the parent
        // having been handled first.
        KESTRIN_ASSERT(nodes[i].stamp != 0, "a built node without an id");
        KESTRIN_ASSERT(!nodes[i].parent || *nodes[i].parent < i, "a built node before its parent");
        rt.id_index[nodes[i].stamp] = i;
    }

    note_mounted_rows(rt);
    inherit_quiet_mount(rt.scene, nodes);
    place_built(rt, nodes, instant);
    std::vector<Node> previous = std::move(rt.nodes);
    keep_leaving(rt, previous, nodes, built, instant, fresh);

    // Clearing destroys the moved-out nodes but keeps the vector's allocation, which goes on to
    // rt.previous_nodes.
    previous.clear();
    rt.previous_nodes = std::move(previous);
    rt.nodes = std::move(nodes);
    rt.memo.commit_flattened(rt.nodes, built, build.relaid ? nullptr : &build.spans, build.moved);
    ++rt.node_generation;

    rt.last_build.pixel_scale = rt.pixel_scale;
    rt.last_build.blend = rt.options.blends_srgb ? 1 : 0;
    rt.last_build.node_count = built;
    drop_gone_lists(rt);
    rt.image_aspect_changes.clear();
    rt.state_changed = false;
    rt.image_aspect_flag = false;
    rt.aspect_mode_flag = false;
    rt.forced_relayout = false;
    rt.unseen_presence = false;
}

} // namespace quarn::runtime::apply
