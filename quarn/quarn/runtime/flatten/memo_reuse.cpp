#include "quarn/quarn/runtime/flatten/memo_reuse.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/check.hpp"
#include "base/prefetch.hpp"
#include "base/same_chars.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::memo_reuse {

namespace {

using types::layout_node_id;

bool same_text(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

template <class T>
bool same_record(const base::Rc<T>& a, const base::Rc<T>& b) {
    return a.ptr_eq(b);
}

// What a taken node leaves in its old slot: an empty node that keeps its parent link, stamp
// and layout node (a moved-from node still holds those plain values).
void leave_behind(Node& n) {
    n.layout_cache.reset();
    n.path.clear();
    n.key.reset();
    n.paint = {};
    n.role = "group";
    n.settings.reset();
    n.shared.reset();
}

// Appends the record of a range taken over. Its fields are written where the record lies: a
// record built on the stack and copied in is read back whole just after its one-byte flags
// were stored, which the processor cannot forward.
void record_range(std::vector<memo::ReusedRange>& records, std::uint64_t new_start, std::uint64_t old_start,
                  std::uint64_t count, bool path_matched, bool taken) {
    memo::ReusedRange& r = records.emplace_back();
    r.new_start = new_start;
    r.old_start = old_start;
    r.count = count;
    r.path_matched = path_matched;
    r.taken = taken;
}

void place(Node& n, std::uint64_t j, std::uint64_t old_start, std::uint64_t new_start,
           std::optional<std::uint64_t> root_parent, std::uint8_t quiet) {
    if (j == old_start)
        n.parent = root_parent;
    else if (n.parent)
        n.parent = *n.parent - old_start + new_start;
    n.flags.quiet_mount = j == old_start ? quiet : 0;
}

} // namespace

void prefetch_ahead(std::span<const el::El> siblings, std::size_t at, flatten::Context& cx) {
    flatten::Reuse& reuse = cx.reuse;
    if (!reuse.ranges || !reuse.previous)
        return;
    // Siblings, the range records and the layout table's per-slot records lie in the order
    // they are read, which the processor follows by itself. The builds do not: each lies
    // among its subtree's records, so a build's first line (its identifier, range hint and
    // inert flag) is fetched four siblings ahead, through the placeholder's link, fetched two
    // before that. Two ahead, with that line come, its range record. Not the build's whole
    // record, which `placeholder_unchanged` reads: the view copied it an instant before, and
    // fetching its lines again only queued them ahead of the ones that miss (measured slower).
    if (at + 6 < siblings.size())
        base::prefetch(&siblings[at + 6].memo_built);
    if (at + 4 < siblings.size())
        if (const el::Built* b = siblings[at + 4].memo_built.get())
            base::prefetch(b);
    if (at + 2 < siblings.size())
        if (const el::Built* b = siblings[at + 2].memo_built.get())
            reuse.ranges->prefetch(b->range_hint);
    std::vector<Node>& prev = *reuse.previous;
    const std::uint64_t cursor = cx.nodes.size();
    if (&prev == &cx.nodes.vector() && cursor < prev.size()) {
        // Writing over the previous list, the nodes read next lie just past the write cursor
        // (a range kept in place starts there): their first lines are fetched a dozen nodes
        // ahead, too sparse for the processor to follow. Half as far ahead, where those lines
        // have come, a range's first node also gets its key's line (its path is read only
        // when its parent's path changed), and every node its layout slot record.
        const Node* nodes = prev.data();
        const std::uint64_t far = std::min<std::uint64_t>(cursor + 12, prev.size());
        for (std::uint64_t j = std::max(reuse.fetched_to, cursor); j < far; ++j)
            base::prefetch(nodes + j);
        reuse.fetched_to = std::max(reuse.fetched_to, far);
        const std::uint64_t near = std::min<std::uint64_t>(cursor + 6, prev.size());
        for (std::uint64_t j = std::max(reuse.deep_to, cursor); j < near; ++j) {
            const Node& n = nodes[j];
            cx.layout_nodes.prefetch_slot(n.layout_node);
            if (n.flags.memo_root)
                base::prefetch_range(&n.key, sizeof n.key);
        }
        reuse.deep_to = std::max(reuse.deep_to, near);
        return;
    }
    // Elsewhere, the next sibling's previous nodes (the first node's flags, path and key
    // lines, the others' flags line), found through its range record.
    if (at + 1 < siblings.size())
        if (const el::Built* b = siblings[at + 1].memo_built.get())
            if (const memo::Range* r = reuse.ranges->at_hint(b->id, b->range_hint);
                r && r->start + r->count <= prev.size()) {
                const Node* first = prev.data() + r->start;
                base::prefetch_range(first, offsetof(Node, key) + sizeof first->key);
                for (std::uint64_t j = 1; j < r->count; ++j)
                    base::prefetch(first + j);
            }
}

void before_overwrite(flatten::Context& cx) {
    const Node* old = cx.nodes.overwritten();
    flatten::Reuse& reuse = cx.reuse;
    if (!old || !old->flags.memo_root || !reuse.ranges || reuse.previous != &cx.nodes.vector())
        return;
    if (!reuse.wanted_ready) {
        reuse.wanted_ready = true;
        reuse.wanted.assign(reuse.previous->size(), 0);
        for (std::uint64_t id : reuse.hits)
            if (const memo::Range* r = reuse.ranges->find(id); r && r->start < reuse.wanted.size())
                reuse.wanted[r->start] = 1;
    }
    if (!reuse.wanted[cx.nodes.size()])
        return;
    KESTRIN_ASSERT(reuse.side, "no room for the previous list's nodes");
    cx.nodes.detach(*reuse.side);
    reuse.previous = reuse.side;
}

namespace {

// The bytes of an element record that hold a value, as one mask bit per bit, but for the
// fields a placeholder may change (measure and mount bytes, memo links, key), which lie last
// and are left out, and the style's aspect ratio, whose unset bytes stay undefined and which
// is compared on its own. Padding is left out, so a copy's bytes match the original's
// wherever it counts. Only the words up to the first field left out are read.
constexpr std::size_t COMPARED_WORDS = (offsetof(el::ElRecord, needs_measure) + 31) / 32 * 4;
static_assert(COMPARED_WORDS * 8 <= sizeof(el::ElRecord));

// Marks the value bytes of one field: a plain field's without its padding, a pointer's whole.
template <class T>
void mark(unsigned char* bytes, const el::ElRecord& r, const T& field) {
    const auto at =
        reinterpret_cast<const unsigned char*>(&field) - reinterpret_cast<const unsigned char*>(&r);
    if constexpr (std::is_trivially_copyable_v<T>) {
        alignas(T) unsigned char value[sizeof(T)];
        std::memset(value, 0xff, sizeof value);
#if defined(__has_builtin) && __has_builtin(__builtin_clear_padding)
        __builtin_clear_padding(reinterpret_cast<T*>(value));
#else
        // Padding counted as value: a difference there only sends the compare to the field one.
#endif
        std::memcpy(bytes + at, value, sizeof value);
    } else {
        std::memset(bytes + at, 0xff, sizeof field);
    }
}

const std::array<std::uint64_t, COMPARED_WORDS>& record_mask() {
    static const std::array<std::uint64_t, COMPARED_WORDS> mask = [] {
        unsigned char bytes[sizeof(el::ElRecord)] = {};
        const el::ElRecord r;
        // Every field by name: one added to the record stops the build here until it is sorted.
        const auto& [style, fill, radii, opacity, focus, handlers, visuals, text, cold, role, secure,
                     expanded, mode, surface, surface_off, tooltip_flag, subtree_mark, float_mark, grouped,
                     group_layout, needs_measure, quiet_mount, descendants, memo_body, memo_built, key] = r;
        auto compared = [&](const auto&... fields) { (mark(bytes, r, fields), ...); };
        compared(style, fill, radii, opacity, focus, handlers, visuals, text, cold, role, secure, expanded,
                 mode, surface, surface_off, tooltip_flag, subtree_mark, float_mark, grouped, group_layout);
        // Left out: what a placeholder may change, and the size hint (its children decide that).
        (void)needs_measure, (void)quiet_mount, (void)descendants, (void)memo_body, (void)memo_built,
            (void)key;
        const auto ratio = reinterpret_cast<const unsigned char*>(&style.aspect_ratio) -
                           reinterpret_cast<const unsigned char*>(&r);
        std::memset(bytes + ratio, 0, sizeof style.aspect_ratio);
        KESTRIN_ASSERT(std::all_of(bytes + COMPARED_WORDS * 8, bytes + sizeof bytes,
                                   [](unsigned char v) { return v == 0; }),
                       "a compared element field lies past the compared words");
        std::array<std::uint64_t, COMPARED_WORDS> m{};
        std::memcpy(m.data(), bytes, sizeof m);
        return m;
    }();
    return mask;
}

// Whether the two records hold the same bytes under the mask: equal values for every field
// it covers (numbers bit for bit, shared records and texts by identity). A difference may
// still be an equal value (0 and -0, one text in two places): the field compare decides.
// Four words at a time: one AVX2 register where the processor has them, two SSE ones elsewhere.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
bool same_masked_bytes(const el::ElRecord& a, const el::ElRecord& b) {
    using Quad = std::uint64_t __attribute__((vector_size(32)));
    static_assert(COMPARED_WORDS % 4 == 0);
    const auto& mask = record_mask();
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    Quad diff{};
#pragma GCC unroll 64
    for (std::size_t i = 0; i < COMPARED_WORDS; i += 4) {
        Quad x, y, m;
        std::memcpy(&x, pa + 8 * i, 32);
        std::memcpy(&y, pb + 8 * i, 32);
        std::memcpy(&m, &mask[i], 32);
        diff |= (x ^ y) & m;
    }
    return (diff[0] | diff[1] | diff[2] | diff[3]) == 0;
}

} // namespace

bool placeholder_unchanged(const el::El& e, const el::Built& built) {
    const el::El& b = built.element;
    // A placeholder reaches its build's body; one given another body is no longer the build.
    if (!e.children_.empty() || (e.memo_body && !e.memo_body.ptr_eq(built.body)))
        return false;
    // No items on either side: with the rarely set fields shared, the placeholder's are the build's.
    if (e.input || b.input || !b.cold().items.empty())
        return false;
    // A placeholder is a copy of its build's element: nearly always the same bytes.
    if (e.style.aspect_ratio == b.style.aspect_ratio && same_masked_bytes(e, b))
        return true;
    // The rarely set fields by identity: a record of its own counts as changed.
    return same_record(e.cold_, b.cold_) && same_record(e.focus, b.focus) &&
           same_record(e.handlers, b.handlers) && same_record(e.visuals, b.visuals) &&
           same_record(e.text, b.text) && e.style == b.style && e.fill_ == b.fill_ && e.radii == b.radii &&
           e.opacity_ == b.opacity_ && same_text(e.role_, b.role_) && e.secure == b.secure &&
           e.expanded == b.expanded && e.mode == b.mode && e.surface == b.surface &&
           e.surface_off == b.surface_off && e.tooltip_flag == b.tooltip_flag &&
           e.subtree_mark == b.subtree_mark && e.float_mark == b.float_mark && e.grouped == b.grouped &&
           e.group_layout == b.group_layout;
}

namespace {

const base::Rc<el::MotionPair> NO_PAIR;

using base::same_chars;

bool same_key(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b)
        return !a && !b;
    return a->size() == b->size() && same_chars(a->data(), b->data(), a->size());
}

// Whether `q` is exactly `p`, "/" (when `p` is not empty) and `segment`.
bool joined(std::string_view q, std::string_view p, std::string_view segment) {
    const std::size_t sep = p.empty() ? 0 : 1;
    return q.size() == p.size() + sep + segment.size() && same_chars(q.data(), p.data(), p.size()) &&
           (sep == 0 || q[p.size()] == '/') &&
           same_chars(q.data() + p.size() + sep, segment.data(), segment.size());
}

// Whether `q` is the child `index` of `p`: "#" and the index, or another spelling of it ("#+3",
// "#03"), which the full rule decides.
bool index_path_matches(std::string_view q, std::string_view p, std::uint64_t index) {
    char segment[24] = {'#'};
    const auto digits_end = std::to_chars(segment + 1, segment + sizeof segment, index).ptr;
    if (joined(q, p, {segment, static_cast<std::size_t>(digits_end - segment)}))
        return true;
    if (!p.empty()) {
        if (!types::is_under(q, p))
            return false;
        q.remove_prefix(p.size() + 1);
    }
    if (q.empty() || q[0] != '#')
        return false;
    q.remove_prefix(1);
    if (!q.empty() && q[0] == '+')
        q.remove_prefix(1);
    if (q.empty() || q.find('/') != std::string_view::npos)
        return false;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), n);
    return ec == std::errc() && end == q.data() + q.size() && n == index;
}

// `path_matches` without an optional handed over the stack.
bool child_path_matches(std::string_view q, std::string_view p, const std::optional<std::string>& key,
                        std::uint64_t index) {
    return key ? joined(q, p, *key) : index_path_matches(q, p, index);
}

// `parent_context(nodes, in) == c`, read where the values lie instead of gathered first.
bool context_holds(const memo::ParentContext& c, const flatten::NodeList& nodes, const flatten::Inherit& in) {
    if (c.inherited != in.inherited || c.scale != in.scale || c.mode != in.mode)
        return false;
    if (!in.has_parent)
        return !c.text_pair && !c.parent_growth && c.surface == 0 && c.subtree_mark == 0;
    KESTRIN_ASSERT(in.parent < nodes.size(), "parent node index outside the node list");
    const Node& p = nodes[in.parent];
    if (c.surface != p.flags.surface || c.subtree_mark != p.flags.subtree_mark)
        return false;
    if (!p.settings)
        return !c.text_pair && !c.parent_growth;
    const types::Settings& s = *p.settings;
    if (c.parent_growth != static_cast<bool>(s.growth) ||
        c.text_pair.has_value() != s.inherited_text_pair.has_value())
        return false;
    return !c.text_pair || (same_text((*c.text_pair)[0], (*s.inherited_text_pair)[0]) &&
                            same_text((*c.text_pair)[1], (*s.inherited_text_pair)[1]));
}

// Takes range `r` over from `prev` where it cannot simply stay: it lies elsewhere in the
// previous list, or the pass copies, or its paths changed. `matched` tells whether its
// paths are still its own; `over` whether the pass writes over the previous list.
std::uint64_t take_range(const el::El& e, const flatten::Inherit& in, flatten::Context& cx,
                         const memo::Range& r, bool matched, bool over) {
    flatten::Reuse& reuse = cx.reuse;
    std::vector<Node>& prev = *reuse.previous;
    const el::Built& built = *e.memo_built;
    // The list may move below, so what the range record keeps of the parent is read now.
    const base::Rc<el::MotionPair> pair_kept =
        in.has_parent ? cx.nodes[in.parent].motion_pair : base::Rc<el::MotionPair>();
    const memo::ParentContext context = flatten::parent_context(cx.nodes, in);
    const std::uint64_t old_start = r.start, count = r.count;
    const std::optional<std::uint64_t> root_parent =
        in.has_parent ? std::optional<std::uint64_t>(in.parent) : std::nullopt;
    // The range lies where the new list goes on: it stays there under its new paths. Found
    // elsewhere, the rest of the previous list moves aside first.
    const bool in_place = over && old_start == cx.nodes.size();
    std::vector<Node>* from = &prev;
    if (over && !in_place) {
        KESTRIN_ASSERT(reuse.side, "no room for the previous list's nodes");
        cx.nodes.detach(*reuse.side);
        reuse.previous = from = reuse.side;
    }
    const std::uint64_t new_start = cx.nodes.size();
    bool taken = false;

    if (matched) {
        taken = reuse.take;
        cx.nodes.reserve(new_start + count);
        for (std::uint64_t j = old_start; j < old_start + count; ++j) {
            Node& old = (*from)[j];
            if (cx.layout_nodes.claim(old.layout_node) && old_start != new_start)
                cx.layout.point_measure(layout_node_id(old.layout_node), j - old_start + new_start);
            if (taken) {
                cx.nodes.push_back(std::move(old));
                leave_behind(old);
            } else {
                cx.nodes.push_back(old.clone());
            }
            place(cx.nodes.back(), j, old_start, new_start, root_parent, e.quiet_mount);
        }
    } else {
        const std::string new_root = e.key_ ? types::child_path(cx.path, std::string_view(*e.key_), in.index)
                                            : types::child_path(cx.path, std::nullopt, in.index);
        const std::string_view old_root = (*from)[old_start].path;
        std::vector<std::string> paths;
        paths.reserve(count);
        for (std::uint64_t j = old_start; j < old_start + count; ++j) {
            const std::string_view p = (*from)[j].path;
            KESTRIN_ASSERT(p.size() >= old_root.size() && p.substr(0, old_root.size()) == old_root,
                           "memo range node outside its root path");
            paths.push_back(new_root);
            paths.back() += p.substr(old_root.size());
            if (const flatten::LayoutEntry* taken_by = cx.layout_nodes.find(paths.back());
                taken_by && cx.layout_nodes.seen(*taken_by))
                return NOT_TAKEN;
        }
        // The subtree's layout root leaves its old parent; its entries move to the new paths.
        const layout::NodeId root_id = layout_node_id((*from)[old_start].layout_node);
        if (auto parent = cx.layout.parent(root_id)) {
            std::vector<layout::NodeId> siblings = cx.layout.children(*parent);
            std::erase(siblings, root_id);
            cx.layout.set_children(*parent, siblings);
        }
        std::vector<flatten::LayoutEntry> moved_entries;
        moved_entries.reserve(count);
        for (std::uint64_t j = old_start; j < old_start + count; ++j)
            moved_entries.push_back(*cx.layout_nodes.take((*from)[j].path));
        for (std::uint64_t k = 0; k < count; ++k) {
            if (auto stale = cx.layout_nodes.take(paths[k])) {
                cx.layout.remove(layout_node_id(stale->id));
                ++cx.layout_nodes.counts.removed;
            }
        }
        cx.nodes.reserve(new_start + count);
        for (std::uint64_t k = 0; k < count; ++k) {
            const flatten::LayoutEntry entry = moved_entries[k];
            if (entry.has_measure && old_start != new_start)
                cx.layout.point_measure(layout_node_id(entry.id), new_start + k);
            cx.layout_nodes.see(cx.layout_nodes.insert(paths[k], entry));
            // A new path's stamp is looked up by the measure pass: 0 until then.
            if (in_place) {
                Node& n = (*from)[old_start + k];
                n.path = paths[k];
                n.stamp = 0;
                place(n, old_start + k, old_start, new_start, root_parent, e.quiet_mount);
                continue;
            }
            Node n = (*from)[old_start + k].clone();
            n.path = paths[k];
            n.stamp = 0;
            place(n, old_start + k, old_start, new_start, root_parent, e.quiet_mount);
            cx.nodes.push_back(std::move(n));
        }
        if (in_place)
            cx.nodes.keep(count);
    }

    cx.spans.push_back({built.id, new_start, count, pair_kept, context});
    record_range(*reuse.moved, new_start, old_start, count, matched, taken);
    return cx.nodes[new_start].layout_node;
}

} // namespace

bool path_matches(std::string_view q, std::string_view p, std::optional<std::string_view> key,
                  std::uint64_t index) {
    return key ? joined(q, p, *key) : index_path_matches(q, p, index);
}

std::uint64_t try_reuse(const el::El& e, const flatten::Inherit& in, flatten::Context& cx) {
    const el::Built* b = e.memo_built.get();
    flatten::Reuse& reuse = cx.reuse;
    if (!b || !b->inert || !reuse.previous || !reuse.ranges || !reuse.moved)
        return NOT_TAKEN;
    const el::Built& built = *b;
    const memo::Range* found = reuse.ranges->find(built.id, built.range_hint);
    if (!found)
        return NOT_TAKEN;
    const memo::Range& r = *found;
    std::vector<Node>& prev = *reuse.previous;
    Node* const nodes = prev.data();
    const std::uint64_t start = r.start, count = r.count, end = start + count;
    // Writing over the previous list: the nodes before the cursor are new ones.
    const std::uint64_t cursor = cx.nodes.size();
    const bool over = &prev == &cx.nodes.vector() && cursor < prev.size();
    if (count == 0 || end > reuse.kept_nodes || end > prev.size() || (over && start < cursor))
        return NOT_TAKEN;
    Node& first = nodes[start];
    if (first.flags.stale || first.stamp != r.first_stamp || nodes[end - 1].stamp != r.last_stamp)
        return NOT_TAKEN;

    const base::Rc<el::MotionPair>& parent_pair = in.has_parent ? cx.nodes[in.parent].motion_pair : NO_PAIR;
    if (!context_holds(r.context, cx.nodes, in) || !memo::same_motion_pair(r.motion_pair, parent_pair))
        return NOT_TAKEN;
    if (!same_key(e.key_, first.key) || !placeholder_unchanged(e, built))
        return NOT_TAKEN;
    // Every node still has its own retained layout node, not yet met in this pass.
    flatten::LayoutTable& table = cx.layout_nodes;
    for (std::uint64_t j = start; j < end; ++j)
        if (nodes[j].flags.stale || !table.unclaimed(nodes[j].layout_node))
            return NOT_TAKEN;

    // A node's path is its parent's, "/" and its key: a keyed root whose parent link is the
    // index of a parent that kept its path has the path it would get now (its key matched
    // above), and its path's bytes need not be read.
    const bool matched = (e.key_ && in.parent_path_kept && first.parent == in.parent) ||
                         child_path_matches(first.path, cx.path, e.key_, in.index);
    if (!matched || !over || start != cursor)
        return take_range(e, in, cx, r, matched, over);
    // The range lies where the new list goes on, under the paths it had: it stays as it is,
    // and only what a kept node must drop is written (skipped where it holds already, so an
    // unchanged node's line is not made dirty).
    const std::optional<std::uint64_t> root_parent =
        in.has_parent ? std::optional<std::uint64_t>(in.parent) : std::nullopt;
    if (first.parent != root_parent)
        first.parent = root_parent;
    for (std::uint64_t j = start; j < end; ++j) {
        Node& n = nodes[j];
        table.claim(n.layout_node);
        const std::uint8_t quiet = j == start ? e.quiet_mount : 0;
        if (n.flags.quiet_mount != quiet)
            n.flags.quiet_mount = quiet;
    }
    cx.nodes.keep(count);
    // A range kept just after the last one kept extends its record: the frame and the cache
    // read the run as they would its ranges one by one.
    std::vector<memo::ReusedRange>& records = *reuse.moved;
    if (!records.empty()) {
        memo::ReusedRange& last = records.back();
        if (last.new_start == last.old_start && last.new_start + last.count == start && last.path_matched &&
            last.taken == static_cast<std::uint8_t>(reuse.take)) {
            last.count += count;
            ++last.ranges;
            return first.layout_node;
        }
    }
    record_range(records, start, start, count, true, reuse.take);
    return first.layout_node;
}

void restore_moved_nodes(std::vector<Node>& previous, std::vector<Node>& fresh,
                         std::span<const memo::ReusedRange> records) {
    for (const memo::ReusedRange& rec : records) {
        if (!rec.taken || rec.count == 0)
            continue;
        KESTRIN_ASSERT(rec.old_start + rec.count <= previous.size() &&
                           rec.new_start + rec.count <= fresh.size(),
                       "reused range outside its node list");
        for (std::uint64_t i = 0; i < rec.count; ++i) {
            Node& now = fresh[rec.new_start + i];
            Node& old = previous[rec.old_start + i];
            now.parent = old.parent;
            now.text_cache.reset();
            now.layout_cache.reset();
            if (now.settings && now.settings->cached_shared)
                now.settings.make_mut().cached_shared.reset();
            std::swap(now, old);
        }
    }
}

bool is_in_clean_spans(std::span<const CleanSpan> spans, std::uint64_t v) {
    const auto it = std::upper_bound(spans.begin(), spans.end(), v,
                                     [](std::uint64_t x, const CleanSpan& s) { return x < s.start; });
    const std::size_t n = static_cast<std::size_t>(it - spans.begin());
    return n > 0 && v < spans[n - 1].start + spans[n - 1].length;
}

} // namespace quarn::runtime::memo_reuse
