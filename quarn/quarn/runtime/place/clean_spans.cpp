#include "quarn/quarn/runtime/place/clean_spans.hpp"

#include <algorithm>
#include <string>

#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/runtime/core/node_settled.hpp"
#include "quarn/quarn/runtime/place/targets.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"

namespace quarn::runtime::place {

namespace {

using quarn_motion::scene::Phase;

// The node's box as the scene's frame holds it: relative to its parent.
geometry::Rect layout_values(const Node& n) {
    if (!n.layout_cache)
        return {};
    const layout::Layout& l = *n.layout_cache;
    return {l.x, l.y, l.size.width, l.size.height};
}

// Sorted ids of the nodes that own a live track of `prop` in `store`, or of an active one.
// Gathered once per apply from the store's track records, which at rest are few: cheaper than a
// lookup per node in an index sized for the most tracks the store ever held.
std::vector<std::uint64_t> nodes_with(const quarn_motion::store::AnimationStore& store,
                                      std::optional<quarn_motion::store::PropKey> prop) {
    std::vector<std::uint64_t> out;
    if (prop) {
        for (const quarn_motion::store::TrackRecord& t : store.tracks)
            if (t.live && t.prop == *prop)
                out.push_back(t.node);
    } else {
        for (const std::uint32_t t : store.active)
            out.push_back(store.tracks[t].node);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Checker {
  public:
    Checker(const RuntimeCore& rt, std::span<const Node> nodes, std::span<const Node> previous,
            std::uint64_t generation)
        : rt_(rt), nodes_(nodes), previous_(previous), generation_(generation) {
        const quarn_motion::store::AnimationStore& store = rt.scene.store;
        // With more track records than nodes, asking the store node by node is cheaper.
        if (store.tracks.size() <= nodes.size()) {
            group_rest_ = nodes_with(store, quarn_motion::scene::key::GROUP_REST);
            animating_ = nodes_with(store, std::nullopt);
        } else {
            by_lookup_ = true;
        }
    }

    bool settled(std::uint64_t at, std::uint64_t before) const {
        const Node& n = nodes_[at];
        const Node& old = previous_[before];
        frame::SettleFacts now;
        now.motion_id = n.stamp;
        now.layout = layout_values(n);
        now.matched = n.settings && n.settings->matched_id;
        now.looping = n.settings && n.settings->looping;
        now.word_reveal_step = n.text && n.text->reveal >= 0.0f ? 0 : -1;
        // Of the previous node only its id, its box and its group-rest track are asked about.
        frame::SettleFacts was;
        was.motion_id = old.stamp;
        was.layout = layout_values(old);
        if (now.motion_id != was.motion_id || now.layout != was.layout)
            return false;
        if (by_lookup_) {
            was.group_rest =
                rt_.scene.store.find(old.stamp, quarn_motion::scene::key::GROUP_REST).has_value();
        } else {
            was.group_rest = std::binary_search(group_rest_.begin(), group_rest_.end(), old.stamp);
            if (std::binary_search(animating_.begin(), animating_.end(), n.stamp))
                return false;
        }
        return frame::node_settled(now, was, by_lookup_ && !rt_.scene.store.active.empty(), rt_.scene,
                                   rt_.flights.launched, rt_.image_aspect_changes, slot_hint(before));
    }
    bool all_settled(std::uint64_t at, std::uint64_t before, std::uint64_t count) const {
        for (std::uint64_t k = 0; k < count; ++k)
            if (!settled(at + k, before + k))
                return false;
        return true;
    }

    // Whether the root is settled itself and stands where the scene and its parent had it.
    bool root_holds(std::uint64_t at, std::uint64_t before) const {
        const Node& n = nodes_[at];
        const Node& old = previous_[before];
        const quarn_motion::scene::Scene& scene = rt_.scene;
        if (!scene.contains(n.stamp) ||
            scene.phase(n.stamp).tag == static_cast<std::uint32_t>(Phase::Leaving))
            return false;
        // A row of a growth element moves with the rows above it: the first row must be where
        // its layout puts it.
        if (n.parent && nodes_[*n.parent].settings && nodes_[*n.parent].settings->growth &&
            *n.parent + 1 < nodes_.size() && !at_its_frame(*n.parent + 1))
            return false;
        if (!settled(at, before))
            return false;
        const bool kept_parent = n.parent ? old.parent && *old.parent < previous_.size() &&
                                                previous_[*old.parent].stamp == nodes_[*n.parent].stamp
                                          : !old.parent;
        if (!kept_parent)
            return false;
        if (list_of(n))
            return true;
        return at_its_frame(at) && scroll::pending_jump(rt_, nodes_, at) == 0.0f;
    }

    // A row of a virtual list whose keys were all replaced in this build enters again, however
    // alike it looks.
    bool in_replaced_list(std::uint64_t at) {
        const Node& n = nodes_[at];
        if (!n.parent)
            return false;
        const virtual_list::VirtualList* list = list_of(nodes_[*n.parent]);
        if (!list)
            return false;
        for (const auto& [seen, replaced] : replaced_)
            if (seen == list)
                return replaced;
        const std::span<const std::uint64_t> first_seen = list->first_seen();
        const bool replaced = list->keys_changed && !first_seen.empty() &&
                              std::all_of(first_seen.begin(), first_seen.end(),
                                          [&](std::uint64_t g) { return g == generation_; });
        replaced_.emplace_back(list, replaced);
        return replaced;
    }

  private:
    // Where the last paint found previous node `before` in the scene, when it painted this list.
    std::optional<std::uint32_t> slot_hint(std::uint64_t before) const {
        const std::vector<std::uint32_t>& slots = rt_.paint.scene_slots;
        if (!rt_.paint.current || slots.size() != previous_.size() || slots[before] == ~std::uint32_t{0})
            return std::nullopt;
        return slots[before];
    }

    const virtual_list::VirtualList* list_of(const Node& n) const {
        if (rt_.scroll.virtual_lists.empty())
            return nullptr;
        const auto it = rt_.scroll.virtual_lists.find(std::string(n.path.view()));
        return it == rt_.scroll.virtual_lists.end() ? nullptr : &it->second.list;
    }

    bool at_its_frame(std::uint64_t at) const {
        const Node& n = nodes_[at];
        const auto frame =
            quarn_motion::scene::props::value_rect(rt_.scene, n.stamp, quarn_motion::scene::key::FRAME);
        return frame && *frame == layout_values(n);
    }

    const RuntimeCore& rt_;
    std::span<const Node> nodes_;
    std::span<const Node> previous_;
    std::uint64_t generation_;
    // Nodes with a group-rest track, and nodes animating in the store, gathered up front unless
    // `by_lookup_`.
    std::vector<std::uint64_t> group_rest_, animating_;
    bool by_lookup_ = false;
    std::vector<std::pair<const virtual_list::VirtualList*, bool>> replaced_;
};

// One memo range (a root and its subtree) at `at` in the new list and `before` in the previous.
void one_range(Checker& check, bool travelling, std::uint64_t at, std::uint64_t before, std::uint64_t count,
               std::vector<memo_reuse::CleanSpan>& out) {
    if (check.in_replaced_list(at))
        return;
    // `root_holds` tested the root itself.
    if (check.root_holds(at, before)) {
        if (check.all_settled(at + 1, before + 1, count - 1))
            out.push_back({at, before, count});
        return;
    }
    // The root moved or changes; its content may still be as it was, unless something travels
    // (a flight can land anywhere inside).
    if (!travelling && count >= 2 && check.all_settled(at + 1, before + 1, count - 1))
        out.push_back({at + 1, before + 1, count - 1});
}

} // namespace

bool spans_allowed(const RuntimeCore& rt, const SpanGate& gate) {
    return !gate.first && !gate.concealing && !gate.fresh && !gate.reduced_motion_switched && !rt.scene.trace;
}

void find_clean_spans(const RuntimeCore& rt, std::span<const Node> nodes, std::span<const Node> previous,
                      std::span<const memo::ReusedRange> reused, std::uint64_t generation,
                      std::vector<memo_reuse::CleanSpan>& out) {
    out.clear();
    Checker check(rt, nodes, previous, generation);
    const bool travelling = !rt.flights.launched.empty();
    for (const memo::ReusedRange& r : reused) {
        if (r.count == 0 || r.new_start + r.count > nodes.size() || r.old_start + r.count > previous.size())
            continue;
        // A record may stand for neighbouring ranges kept in place: each of their roots (a node
        // whose parent lies before the record) starts a range of its own.
        std::uint64_t root = r.new_start;
        const std::uint64_t end = r.new_start + r.count;
        while (root < end) {
            std::uint64_t next = root + 1;
            while (next < end && nodes[next].parent && *nodes[next].parent >= r.new_start)
                ++next;
            one_range(check, travelling, root, r.old_start + (root - r.new_start), next - root, out);
            root = next;
        }
    }
}

KeptBefore::KeptBefore(std::span<const memo_reuse::CleanSpan> spans) {
    ranges_.reserve(spans.size());
    for (const memo_reuse::CleanSpan& s : spans)
        ranges_.emplace_back(static_cast<std::size_t>(s.old_start),
                             static_cast<std::size_t>(s.old_start + s.length));
    // Spans come in new-list order; ranges moved by memo reuse may come from anywhere before.
    if (!std::is_sorted(ranges_.begin(), ranges_.end()))
        std::sort(ranges_.begin(), ranges_.end());
}

std::size_t KeptBefore::next_uncovered(std::size_t i) {
    for (; at_ < ranges_.size() && ranges_[at_].first <= i; ++at_)
        i = std::max(i, ranges_[at_].second);
    return i;
}

} // namespace quarn::runtime::place
