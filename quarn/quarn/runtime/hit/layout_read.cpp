/*
 * Resolves read keys to rects and queues reports for elements whose handlers want to know where
 * they are. Around a build, collect_layout_reads refreshes the seen values, answer_layout_reads
 * compares the new tree with them and notes the reads, and forget_unread then drops the seen keys
 * that the noted reads lack. Both lookups go through resolve_read_key, which tries elements first
 * and keyed marks second, and screen_offset turns a laid-out rect into its scrolled place.
 * Separately, refresh_reads and report_rects compare rects with the ones last recorded under a
 * node's stamp, queue actions for the changes and sweep out records the run did not meet.
 */
#include "quarn/quarn/runtime/hit/layout_read.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::layout_read {

namespace {

// The comparison is strict: a difference of exactly 0.5 does not count as a move.
bool far(float a, float b) { return std::fabs(a - b) > 0.5f; }
bool moved_rect(const Rect& a, const Rect& b) {
    return far(a.x, b.x) || far(a.y, b.y) || far(a.width, b.width) || far(a.height, b.height);
}

// One shared empty list serves every caller, so resetting the boxes costs a pointer copy and not
// an allocation.
cx::SelectionBoxes no_boxes() {
    static const cx::SelectionBoxes empty = std::make_shared<const std::vector<cx::SelectionBox>>();
    return empty;
}

// The index that serves lookups in the runtime's own list: prepared for the number of lookups
// coming, used only when it is current for the list.
const key_index::KeyIndex* prepared_index(RuntimeCore& rt, const NodesView& view, std::size_t lookups) {
    // Preparing may leave the index unbuilt for this list, hence the check after it. A null result
    // is a valid answer: resolve_read_key then scans the nodes.
    rt.key_index.prepare(view, rt.node_generation, lookups);
    return rt.key_index.is_built_for(view, rt.node_generation) ? &rt.key_index : nullptr;
}

} // namespace

std::optional<std::string_view> NodesView::key(std::size_t i) const {
    const auto& k = nodes_[i].key;
    return k ? std::optional<std::string_view>(*k) : std::nullopt;
}

// A node without text has zero marks. This is what lets mark() go through the text pointer
// unchecked: j must be below this count.
std::size_t NodesView::mark_count(std::size_t i) const {
    const Node& n = nodes_[i];
    return n.text ? n.text->highlights.size() : 0;
}

std::optional<std::string_view> NodesView::mark(std::size_t i, std::size_t j) const {
    const auto& key = nodes_[i].text->highlights[j].key;
    return key ? std::optional<std::string_view>(*key) : std::nullopt;
}

// The result is a fresh rect and the node is left alone. `i` must be a valid index into `nodes`,
// and `nodes` need not be the runtime's own list, since scroll offsets are found by stamp and not
// by index.
Rect screen_offset(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i, bool window) {
    const Node& n = nodes[i];
    Rect r{n.rect.x, n.rect.y, n.rect.width, n.rect.height};
    if (!window || rt.scroll.states.empty())
        return r;
    // Anchored boxes are laid out so that their scrollers carry them to their placement, like
    // any other element: every scroller above counts.
    float dx = 0.0f, dy = 0.0f;
    // Offsets of nested scrollers add up. A node laid out at y 500 inside scrollers that stand at
    // 120 and 30 ends at y 350.
    for (const std::size_t a : types::ancestors(nodes, i)) {
        if (types::scroll_mode(nodes[a]) == types::ScrollMode::None)
            continue;
        // A scroller that has no recorded state counts as unscrolled.
        if (const auto it = rt.scroll.states.find(nodes[a].stamp); it != rt.scroll.states.end()) {
            dx += static_cast<float>(it->second.x);
            dy += static_cast<float>(it->second.y);
        }
    }
    r.x -= dx;
    r.y -= dy;
    // A stuck element (a header held at its pane's top) is where sticking holds it.
    if (rt.summary.sticky) {
        // Sticking is worked out from the same scroll states and added after the subtraction,
        // since it pushes back against the scrolling just applied. The summary flag spares trees
        // without sticky elements this work.
        const std::array<float, 2> stuck = scroll::stuck_shift(nodes, i, [&](std::uint64_t id) {
            const auto s = rt.scroll.states.find(id);
            return s == rt.scroll.states.end()
                       ? std::nullopt
                       : std::optional<std::array<double, 2>>({s->second.x, s->second.y});
        });
        r.x += stuck[0];
        r.y += stuck[1];
    }
    return r;
}

MaybeRect resolve_read_key(const RuntimeCore& rt, std::span<const Node> nodes,
                           const key_index::KeyIndex* index, std::string_view key) {
    // The selection key has to be caught before the lookup, because it names no element and would
    // otherwise be searched for among keys and marks.
    if (key == SELECTION_KEY)
        return std::nullopt;
    bool window = false;
    // The prefix only selects the window form. It is cut off before the lookup, so both forms of a
    // key find the same element.
    if (key.size() >= WINDOW_PREFIX.size() && key.starts_with(WINDOW_PREFIX)) {
        key.remove_prefix(WINDOW_PREFIX.size());
        window = true;
    }
    const NodesView view(nodes);
    // An element wins over a mark with the same key, and with several matching elements the first
    // one is taken. Index and scan serve the same purpose; the index only saves walking the list.
    const std::optional<std::size_t> at = index ? index->first(view, key) : key_index::scan_first(view, key);
    if (at)
        return screen_offset(rt, nodes, *at, window);
    // With an index, only the nodes it lists for this key are examined for marks. Without one,
    // mark_bounds gets a null list and walks all the nodes.
    std::vector<std::uint32_t> candidates;
    if (index)
        candidates = index->marked(key);
    // An empty candidate list from the index settles that no mark matches, so the measuring of
    // text is skipped.
    if (index && candidates.empty())
        return std::nullopt;
    const auto marks = links::mark_bounds(rt, nodes, index ? &candidates : nullptr, std::nullopt, key);
    if (!marks)
        return std::nullopt;
    const auto& b = marks->rect;
    // The marks move with the node holding the first of them.
    const Rect holder = screen_offset(rt, nodes, marks->node, window);
    const Node& n = nodes[marks->node];
    // This is how far the holder was carried from its laid-out place, and the marks get the same
    // shift. With the holder laid out at y 500 and shown at y 350, dy is 150 and a mark at y 510
    // comes out at 360. Without the window form both shifts are zero.
    const float dx = n.rect.x - holder.x, dy = n.rect.y - holder.y;
    return Rect{b.x - dx, b.y - dy, b.right() - b.x, b.bottom() - b.y};
}

// Only values are replaced, no key is added or removed, so the map can be changed while it is
// walked. A key that no longer resolves stays with an absent value.
void collect_layout_reads(RuntimeCore& rt) {
    SeenRects& seen = rt.layout_reads.seen_rects;
    if (seen.empty())
        return;
    const NodesView view(rt.nodes);
    const key_index::KeyIndex* index = prepared_index(rt, view, seen.size());
    for (auto& [key, value] : seen)
        value = resolve_read_key(rt, rt.nodes, index, key);
    // The selection's boxes are recomputed here once selections report them.
}

bool answer_layout_reads(RuntimeCore& rt, std::vector<LayoutRead> reads,
                         std::optional<std::span<const Node>> nodes, bool final) {
    LayoutReads& lr = rt.layout_reads;
    const std::span<const Node> list = nodes ? *nodes : std::span<const Node>(rt.nodes);
    const NodesView view(list);
    // Declared outside the branch because `index` points into it and is used for the rest of the
    // function.
    std::optional<key_index::KeyIndex> fresh;
    const key_index::KeyIndex* index = nullptr;
    if (!nodes) {
        index = prepared_index(rt, view, reads.size());
    } else if (reads.size() > key_index::REBUILD_LOOKUPS) {
        // A list other than the runtime's own cannot use the runtime's index. A temporary one is
        // built only above the threshold; for fewer reads the keys are scanned for directly.
        fresh = key_index::KeyIndex::of(view);
        index = &*fresh;
    }

    std::vector<MaybeRect> current;
    current.reserve(reads.size());
    // With nothing seen before, there is nothing to compare with, so having reads at all counts as
    // a move.
    bool moved = lr.seen_rects.empty() && !reads.empty();
    for (const LayoutRead& r : reads) {
        // Resolving goes on after the first move is found, since `current` must hold one value per
        // read, in the order of `reads`, for the update below. Only the comparison is skipped.
        current.push_back(resolve_read_key(rt, list, index, r.key));
        if (moved)
            continue;
        const auto seen = lr.seen_rects.find(r.key);
        // A key that was not seen before counts as moved. For the others the read itself decides
        // whether the difference matters.
        moved = seen == lr.seen_rects.end() || r.moved(seen->second, current.back());
    }
    // Without a move and before the final pass the old values stay, so later passes still compare
    // with what the views really saw.
    if (moved || final)
        for (std::size_t i = 0; i < reads.size(); ++i)
            lr.seen_rects.insert_or_assign(reads[i].key, current[i]);
    // Must come after the update above, which still needs the keys in `reads`.
    lr.reads = std::move(reads);
    return moved;
}

// Relies on answer_layout_reads having noted the build's reads: a seen key survives only if one of
// them names it.
void forget_unread(RuntimeCore& rt) {
    LayoutReads& lr = rt.layout_reads;
    std::erase_if(lr.seen_rects, [&](const auto& e) {
        return std::none_of(lr.reads.begin(), lr.reads.end(),
                            [&](const LayoutRead& r) { return r.key == e.first; });
    });
    // Boxes are kept only while the selection key is among the seen rects. Otherwise, or when none
    // were ever set, the shared empty list takes their place, so the pointer is not null
    // afterwards.
    if (!lr.seen_rects.contains(SELECTION_KEY) || !lr.selection_boxes)
        lr.selection_boxes = no_boxes();
}

bool refresh_reads(RuntimeCore& rt, const exit_mask::ExitMask& mask, bool quiet, bool screen) {
    LayoutReads& lr = rt.layout_reads;
    // Entries are updated in place and the ones this refresh does not meet dropped after it,
    // so a steady frame allocates nothing.
    IdMap<LayoutReads::Reported>& reported = screen ? lr.reported_screen_rects : lr.reported_rects;
    // A new number for each refresh marks the entries met in this run, which is what the sweep at
    // the end goes by.
    const std::uint64_t met = ++lr.refreshes;
    // Stays zero for resize reports, and for screen reports as long as no origin was set.
    const std::array<float, 2> origin =
        screen && lr.screen_origin ? *lr.screen_origin : std::array<float, 2>{};
    bool queued = false;
    const std::span<const Node> nodes = rt.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!n.handlers || !(screen ? static_cast<bool>(n.handlers->on_layout_read)
                                    : static_cast<bool>(n.handlers->on_resize)))
            continue;
        // A leaving element is passed over before its entry is marked, so the sweep drops its
        // record.
        if (exit_mask::is_exiting(mask, nodes, rt.scene, rt.apply_count, i))
            continue;
        // Both kinds of report use the window form, so scrolling an element moves its rect here
        // too.
        Rect rect = screen_offset(rt, nodes, i, true);
        rect.x += origin[0];
        rect.y += origin[1];
        // Entries the previous refresh did not meet were dropped: an element that comes back
        // reports as new.
        auto [it, fresh] = reported.try_emplace(n.stamp);
        LayoutReads::Reported& entry = it->second;
        const bool known = !fresh;
        entry.met = met;
        // The rect is still recorded, so the next refresh that is not quiet compares with this
        // place and does not report the move made meanwhile.
        if (quiet) {
            entry.rect = rect;
            continue;
        }
        // Small drifts add up against the value last reported until they pass half a point.
        if (known && !moved_rect(entry.rect, rect))
            continue;
        // The base changes only here or in a quiet run. From a reported x of 10.0, a drift to 10.4
        // is held back and the base stays; at 10.6 the report goes out and 10.6 becomes the new
        // base.
        entry.rect = rect;
        const action::Frame frame{rect.x, rect.y, rect.width, rect.height};
        std::string key(n.path.view());
        if (screen)
            rt.actions.push_report(action::LayoutAnswer{std::move(key), frame});
        else
            rt.actions.push(action::Resize{std::move(key), frame});
        queued = true;
    }
    // Removes elements that left, are leaving or lost their handler. Only the map of the requested
    // kind is swept; the other one keeps its entries.
    std::erase_if(reported, [&](const auto& e) { return e.second.met != met; });
    return queued;
}

std::array<float, 4> layout_signature(std::span<const Node> nodes, std::size_t i) {
    float sx = 1, sy = 1, tx = 0, ty = 0;
    // The walk starts at the node itself, so its own scale and offset count. A parent index
    // outside the list ends it like a missing parent.
    for (std::optional<std::uint64_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent) {
        const Node& n = nodes[*at];
        sx *= n.scale_pair[0];
        sy *= n.scale_pair[1];
        if (n.settings) {
            tx += n.settings->offset[0];
            ty += n.settings->offset[1];
        }
    }
    const Node& n = nodes[i];
    // Offsets are added unscaled. A box at x 100 and 40 wide, under a total scale of 0.5 and an
    // offset of 10, gives x 60 and width 20.
    return {n.rect.x * sx + tx, n.rect.y * sy + ty, (n.rect.width) * sx, (n.rect.height) * sy};
}

namespace {

bool any_moved(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    for (std::size_t k = 0; k < 4; ++k)
        if (std::fabs(a[k] - b[k]) > 0.5f)
            return true;
    return false;
}

// Whether something on node `i`'s chain still animates its place or size, or a scroller
// above it glides: its rect is not the one to report yet.
bool busy(const RuntimeCore& rt, std::size_t i) {
    namespace key = quarn_motion::scene::key;
    const auto& store = rt.scene.store;
    // The node itself is checked as well as its ancestors, so an element is also busy while its
    // own content glides.
    for (std::optional<std::uint64_t> at = i; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent) {
        const std::uint64_t id = rt.nodes[*at].stamp;
        for (const quarn_motion::store::PropKey p :
             {key::FRAME, key::TRAVEL, key::PRESENCE, key::OFFSET, key::SCALE, key::ROTATION})
            if (quarn_motion::store::typed::is_track_live(store, id, p))
                return true;
        if (const auto s = rt.scroll.states.find(id); s != rt.scroll.states.end())
            if (s->second.glide_y_active || s->second.glide_x_active || s->second.rows_busy)
                return true;
    }
    return false;
}

} // namespace

bool report_rects(RuntimeCore& rt, const exit_mask::ExitMask& mask) {
    // Entries are updated in place and the ones this run does not meet dropped after it, so a
    // steady frame allocates nothing.
    const std::uint64_t met = rt.counters.finishes;
    // A calm count of 3 still reports moves; from 4 on they are only recorded, except for those
    // caused by scrolling alone.
    const bool quiet = rt.layout_reads.calm_frames > 3;
    bool queued = false;
    const std::span<const Node> nodes = rt.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!n.handlers || !n.handlers->on_rect)
            continue;
        if (exit_mask::is_exiting(mask, nodes, rt.scene, rt.apply_count, i))
            continue;
        // An element the paint recorded no rect for is skipped before its entry is marked. Its
        // record is swept, and it counts as new once it is drawn again.
        const auto drawn = rt.paint.screen_rects.find(n.stamp);
        if (drawn == rt.paint.screen_rects.end())
            continue;
        const std::array<float, 4>& rect = drawn->second;
        auto [it, fresh] = rt.rect_reports.try_emplace(n.stamp);
        RectReport& entry = it->second;
        // Marked before the early exits below, so that an element that stands still or is busy
        // keeps its record through the sweep.
        entry.met = met;
        // Drawn where it was last told: nothing to tell, whatever moves on its chain.
        if (!fresh && !any_moved(entry.rect, rect))
            continue;
        // A busy element keeps what it was last told, so the report after the animation
        // compares against it.
        if (busy(rt, i)) {
            // A fresh entry holds no real rect yet. Left in place, it would make the next run take
            // the element for a known one and compare with values never reported.
            if (fresh)
                rt.rect_reports.erase(it);
            continue;
        }
        const std::array<float, 4> signature = layout_signature(nodes, i);
        bool report = false, scrolled = false;
        if (fresh) {
            report = !quiet;
        } else {
            const bool sig_moved = any_moved(entry.signature, signature);
            // The drawn rect has moved here. If the signature moved too, the layout changed and a
            // quiet run holds the report back; if not, the report goes out even when quiet. A list
            // scrolled by 40 takes a row from y 300 to 260 with its signature unchanged, so
            // `scrolled` is true.
            report = !(quiet && sig_moved);
            scrolled = !sig_moved;
        }
        // Recorded even when no report follows, so a move kept back in a quiet run is not reported
        // later.
        entry.rect = rect;
        entry.signature = signature;
        if (!report)
            continue;
        rt.actions.push_report(action::Rect{std::string(n.path.view()),
                                            action::Frame{rect[0], rect[1], rect[2], rect[3]}, scrolled});
        queued = true;
    }
    // The mark is the finish counter, not a count of these runs. Unmet entries are recognised only
    // if the counter has advanced since the run that last marked them.
    std::erase_if(rt.rect_reports, [&](const auto& e) { return e.second.met != met; });
    return queued;
}

bool set_screen_origin(RuntimeCore& rt, float x, float y) {
    LayoutReads& lr = rt.layout_reads;
    const std::array<float, 2> at{x, y};
    // Exact equality only filters out repeated calls. A shift of 0.2 is stored, while
    // refresh_reads still holds reports back until half a point is passed.
    if (lr.screen_origin && *lr.screen_origin == at)
        return false;
    // Must be stored before the refresh, which reads it from here. Resetting the calm count lets
    // report_rects report moves again.
    lr.screen_origin = at;
    lr.calm_frames = 0;
    exit_mask::ExitMask mask;
    exit_mask::build(mask, rt.nodes, rt.scene, rt.apply_count);
    return refresh_reads(rt, mask, false, true);
}

} // namespace quarn::runtime::layout_read
