/*
 * Walks a freshly built element tree from the top and cuts each virtual stack it reaches down to
 * the rows that should exist as elements. measure_virtual_stacks finds the stacks and hands the
 * nearest scroll viewport and a height bound downwards; measure_stack does the work on one stack.
 * The list state lives in the runtime's scroll data under the stack's path, so it outlasts the
 * element, which is built anew. Order matters: sizes and padding come first, then keys, which give
 * the anchor row; the anchor gives the scroll correction, and only then is the window chosen and
 * filled.
 */
#include "quarn/quarn/runtime/place/virtual_stacks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/el/key_access.hpp"
#include "quarn/quarn/el/memo_built.hpp"
#include "quarn/quarn/key_diagnostics/notes.hpp"
#include "quarn/quarn/key_diagnostics/quote.hpp"
#include "quarn/quarn/key_diagnostics/repair.hpp"
#include "quarn/quarn/runtime/flatten/context.hpp"
#include "quarn/quarn/runtime/flatten/flatten.hpp"
#include "quarn/quarn/runtime/place/cover.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"
#include "quarn/quarn/virtual_list/bounds.hpp"

namespace quarn::runtime::place {

namespace {

using layout::Dimension;
using virtual_list::VirtualList;

[[noreturn]] void misuse(const std::string& message) { KESTRIN_FAIL(message.c_str()); }

// Notes go to the runtime's diagnostics list when it keeps one, else once per key and thread
// to standard error.
void report(RuntimeCore& rt, std::vector<key_diagnostics::Note>& notes) {
    if (notes.empty())
        return;
    if (rt.diagnostics) {
        // The messages are moved out, so callers must not read their notes after reporting them.
        for (key_diagnostics::Note& n : notes)
            rt.diagnostics->push_back(std::move(n.message));
    } else {
        key_diagnostics::warn_once(notes);
    }
}

float points(const Dimension& d) {
    // This value is later added to row heights in points, so no other unit can be accepted.
    if (d.unit != Dimension::Unit::Points)
        misuse("virtual stack padding must be in points");
    return d.value;
}

// Whether a build's keys differ from the list's.
bool keys_changed(const StackWalk& walk, const VirtualList& list, const el::El& e,
                  const base::Rc<el::VirtualRows>& rows) {
    if (rows) {
        if (rows->count != list.count())
            return true;
        // These shortcuts spare asking the builder for every key. They come after the count check,
        // so even an idle pass notices a different row count. A source that changes keys but keeps
        // both its count and its version is taken as unchanged; a source without a version never
        // matches here.
        if (walk.idle || (list.rows && list.rows.ptr_eq(rows)) ||
            (rows->version && list.source_version == rows->version))
            return false;
        for (std::size_t j = 0; j < rows->count; ++j)
            if (rows->key(j) != list.keys()[j])
                return true;
        return false;
    }
    if (e.children_.size() != list.count())
        return true;
    // A child without a key counts as a change, which sends it to collect_keys, where the program
    // stops with a message.
    for (std::size_t j = 0; j < e.children_.size(); ++j)
        if (!e.children_[j].key_ || *e.children_[j].key_ != list.keys()[j])
            return true;
    return false;
}

// The new keys, repeated ones renamed (and reported); static children take their new keys.
std::vector<std::string> collect_keys(StackWalk& walk, el::El& e, const base::Rc<el::VirtualRows>& rows,
                                      const std::string& path) {
    std::vector<std::string> keys;
    if (rows) {
        keys.reserve(rows->count);
        for (std::size_t j = 0; j < rows->count; ++j)
            keys.push_back(rows->key(j));
    } else {
        keys.reserve(e.children_.size());
        for (const el::El& c : e.children_) {
            if (!c.key_)
                misuse("virtual rows require stable keys");
            keys.push_back(*c.key_);
        }
    }
    const auto renamed = flatten::dedupe_keys(keys);
    std::vector<key_diagnostics::Note> notes;
    for (const auto& [at, old] : renamed) {
        // Static children must carry the renamed key because it is what the list stores. Lazy rows
        // need no such step, as build_row stamps the list's key on each row.
        if (!rows)
            e.children_[at].key_ = keys[at];
        notes.push_back({old, "duplicate virtual row key " + key_diagnostics::quoted(old) + " under " +
                                  key_diagnostics::quoted(path) + "; give rows unique keys"});
    }
    report(walk.rt, notes);
    return keys;
}

// Whether the list holds the scroll position through a key change: not when pinned, and for a
// reorder of the same rows only when something asked the frame not to move things, and no
// row on screen is displaced.
bool hold_through(const StackWalk& walk, const VirtualList& list, const std::vector<std::string>& keys,
                  bool pin, std::optional<std::size_t> stack_node) {
    if (pin)
        return false;
    // The new keys are already unique, so equal size plus membership means a pure reorder. From a,
    // b, c to c, a, b is the same rows; to a, b, d is not, and the position is held.
    const bool same_rows =
        keys.size() == list.count() &&
        std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return list.has(k); });
    if (!same_rows)
        return true;
    if (!walk.tx.reset && !walk.tx.skip_animation && !walk.tx.no_layout_motion && !walk.reduced_motion)
        return false;
    if (stack_node) {
        const std::vector<Node>& nodes = walk.rt.nodes;
        const std::size_t s = *stack_node;
        // Descendants follow the stack directly in the node list, so the scan ends at the first
        // node whose parent comes before the stack. With the stack at 4 and parents 4, 5, 4, 2 for
        // nodes 5 to 8, it visits 5, 6 and 7, and only 5 and 7 count as rows.
        for (std::size_t j = s + 1; j < nodes.size() && nodes[j].parent && *nodes[j].parent >= s; ++j) {
            if (*nodes[j].parent != s || !nodes[j].settings)
                continue;
            if (nodes[j].settings->offset != std::array<float, 2>{})
                return false;
        }
    }
    return true;
}

el::El build_row(StackWalk& walk, const el::VirtualRows& rows, std::size_t i, const std::string& key,
                 const std::string& path) {
    el::El row = rows.build(i);
    // The list's key replaces whatever the builder set, so a renamed duplicate is mounted under
    // its unique name.
    row.key_ = key;
    if (!key_diagnostics::clean<el::KeyAccess>(row)) {
        std::vector<key_diagnostics::Note> notes =
            key_diagnostics::repair_at<el::KeyAccess>(row, path + "/" + key);
        report(walk.rt, notes);
    }
    return row;
}

// Registers the text inputs under `e` (at `path`) whose edit state asks for focus, by the key
// paths they would have if mounted.
void collect_flagged_inputs(RuntimeCore& rt, el::El& e, const std::string& path) {
    // Inputs inside a memo body can only be found among the children once it is expanded.
    if (el::memo_body_of(e))
        e.expand_memo();
    if (e.input && e.input->state_accessor && e.input->edit.focused)
        rt.focus.unmounted_fields.insert_or_assign(path, focus::UnmountedField{e.input->edit.history, true});
    for (std::size_t j = 0; j < e.children_.size(); ++j) {
        el::El& c = e.children_[j];
        collect_flagged_inputs(
            rt, c,
            types::child_path(path, c.key_ ? std::optional<std::string_view>(*c.key_) : std::nullopt, j));
    }
}

// The row holding focus, when it lies outside the window, is built (or its child visited) and
// dropped again: its inputs stay registered, so focus stays in a field scrolled far away.
void register_focused_row(StackWalk& walk, const VirtualList& list, el::El& e,
                          const base::Rc<el::VirtualRows>& rows, const std::string& path) {
    const RuntimeCore& rt = walk.rt;
    const std::optional<std::string>& f = rt.focus.key;
    // The remembered row counts only while the focused key still lies under this stack; otherwise
    // focus has gone elsewhere.
    if (!list.focused_row || !f || !types::is_under(*f, path))
        return;
    const std::optional<std::size_t> at = list.index_of(*list.focused_row);
    // A row inside the window is mounted anyway and needs no registration.
    if (!at || (*at >= list.start && *at < list.end))
        return;
    const std::string row_path = types::child_path(path, *list.focused_row, *at);
    if (rows) {
        el::El row = build_row(walk, *rows, *at, *list.focused_row, path);
        collect_flagged_inputs(walk.rt, row, row_path);
    } else if (*at < e.children_.size()) {
        collect_flagged_inputs(walk.rt, e.children_[*at], row_path);
    }
}

void measure_stack(StackWalk& walk, el::El& e, const std::string& path, const Viewport& v) {
    RuntimeCore& rt = walk.rt;
    if (!e.cold().growth_)
        misuse("`.virtualize(..)` at " + path + " needs `.growth(GrowthSpec)` on the same element");
    if (v.kind == el::ScrollMode::None)
        misuse("virtual stack must lie inside a scroll viewport");

    // The state may be null; the offset then counts as 0 and no correction is written back.
    scroll::ScrollState* state = place::scroll_state_of(rt, v.path);
    const bool pin = place::pinned(state, v.kind, walk.tx.reset);
    const float offset = state ? static_cast<float>(state->y) : 0.0f;
    float viewport_height = rt.viewport[1];
    // The viewport's height from the existing nodes is preferred, then a finite bound from the
    // styles, and last the height of the whole runtime viewport.
    if (const auto at = place::node_by_path(rt, rt.nodes, v.path))
        viewport_height = rt.nodes[*at].rect.height;
    else if (std::isfinite(v.height))
        viewport_height = v.height;
    const std::optional<std::size_t> stack_node = place::node_by_path(rt, rt.nodes, path);

    scroll::VirtualListEntry& entry = rt.scroll.virtual_lists[path];
    VirtualList& list = entry.list;
    list.set_estimate(*e.cold().row_extent);
    entry.viewport_kind = v.kind;
    list.viewport_key = std::string(v.path);
    if (!walk.repeat)
        list.viewport = viewport_height;
    // Turns the scroll offset into a position within the stack. With stack_top 120, an offset of
    // 500 gives 380, and an offset of 80 gives 0 because the stack starts further down.
    float y = std::max(offset - list.stack_top, 0.0f);

    // The element's own padding must be read here, before it is overwritten with the window's
    // padding further down.
    list.pad_top = points(e.style.padding.top);
    list.pad_bottom = points(e.style.padding.bottom);
    list.set_gap(virtual_list::gap_y(e.style));

    base::Rc<el::VirtualRows> rows;
    if (e.cold().virtual_rows_)
        rows = std::exchange(e.cold_mut().virtual_rows_, {});
    if (rows && !e.children_.empty())
        misuse("`.virtual_rows(..)` at " + path + " builds its own rows; it takes no children");
    list.lazy = static_cast<bool>(rows);
    const std::optional<std::uint64_t> version = rows ? rows->version : std::nullopt;

    std::optional<virtual_list::RowAnchor> anchor;
    // Both branches look up the anchor at the old y, before any correction. A pinned stack with
    // unchanged keys gets no anchor.
    if (keys_changed(walk, list, e, rows)) {
        std::vector<std::string> keys = collect_keys(walk, e, rows, path);
        const bool hold = hold_through(walk, list, keys, pin, stack_node);
        anchor = list.set_keys(std::move(keys), rt.apply_count, hold, y);
    } else if (!pin) {
        anchor = list.row_at(y);
    }
    // Stored only now, since keys_changed has to compare against the previous pass's version.
    list.source_version = version;
    list.anchor = std::move(anchor);
    const float drift = list.anchor_delta();
    // The position in the stack and the scroll offset move by the same drift, so the anchor row
    // stays put on screen. With offset 500, y 380 and drift 40, they become 540 and 420. Both stop
    // at 0.
    y = std::max(y + drift, 0.0f);
    if (!pin && state)
        state->y = std::max(offset + drift, 0.0f);

    const bool by_mounted = rows && !walk.repeat && !walk.tx.reset;
    list.select(pin, by_mounted ? &list.mounted_keys : nullptr, y);
    // With every row mounted nothing is left to stand in for, so both fillers must be zero or the
    // stack would grow too tall.
    if (walk.mount_all) {
        list.start = 0;
        list.end = list.count();
        list.window_top = 0.0f;
        list.below = 0.0f;
    }
    e.style.padding.top = Dimension::points(list.pad_top + list.window_top);
    e.style.padding.bottom = Dimension::points(list.pad_bottom + list.below);

    // Needs the window just selected, and must run before the rows are handed to the list or
    // static children are moved out.
    register_focused_row(walk, list, e, rows, path);
    // The window's rows become the stack's children; a row mounting quietly has no enter
    // transition.
    list.parked_rows.clear();
    if (rows) {
        e.children_.clear();
        e.children_.reserve(list.end - list.start);
        for (std::size_t i = list.start; i < list.end; ++i) {
            el::El row = build_row(walk, *rows, i, list.keys()[i], path);
            row.quiet_mount = list.mounts_quietly(i, rt.apply_count) ? 1 : 0;
            e.children_.push_back(std::move(row));
        }
        // Handed over only after the loop has built from it. The list keeps the object so that a
        // later pass given the same one can skip comparing keys.
        list.rows = std::move(rows);
    } else {
        list.rows = {};
        // Rows outside the window are parked until the next pass: a selection or copy that
        // runs through them reads their text from there, as there is no builder to ask.
        std::vector<el::El> kept;
        kept.reserve(list.end - list.start);
        for (std::size_t i = 0; i < e.children_.size(); ++i) {
            el::El& row = e.children_[i];
            // Child positions equal list indices until the children are replaced below, so the
            // parked rows are filed under their list index.
            if (i < list.start || i >= list.end) {
                list.parked_rows.insert_or_assign(i, std::move(row));
                continue;
            }
            row.quiet_mount = list.mounts_quietly(i, rt.apply_count) ? 1 : 0;
            kept.push_back(std::move(row));
        }
        e.children_ = std::move(kept);
    }
    walk.mounted += list.end - list.start;
}

} // namespace

el::ScrollMode scroll_kind(const el::El& e) {
    const el::ScrollMode kind = e.cold().scroll_kind_;
    // An explicitly set kind wins; scrolling overflow alone gives plain Scroll.
    if (kind != el::ScrollMode::None)
        return kind;
    return e.style.overflow_y == layout::Overflow::Scroll ? el::ScrollMode::Scroll : el::ScrollMode::None;
}

void measure_virtual_stacks(StackWalk& walk, el::El& e, std::string_view parent, std::uint64_t index,
                            const Viewport& v) {
    // A clear bit prunes the whole subtree, leaving its memo bodies unexpanded.
    if (!(e.needs_measure & 1))
        return;
    if (el::memo_body_of(e))
        e.expand_memo();
    // Must stay alive through the loop below, because the viewports passed to children may only
    // view this string.
    const std::string path =
        types::child_path(parent, e.key_ ? std::optional<std::string_view>(*e.key_) : std::nullopt, index);
    const float height = virtual_list::height_bound(e.style, v.height);
    // Runs before the child bounds are computed, so they and the recursion see only the window's
    // rows; stacks nested in unmounted rows are not measured. The height above is taken from the
    // style before its padding changes.
    if (e.cold().row_extent)
        measure_stack(walk, e, path, v);

    const el::ScrollMode kind = scroll_kind(e);
    const virtual_list::ChildBounds bounds =
        virtual_list::child_bounds(e.style, kind != el::ScrollMode::None, e.children_, height);
    for (std::size_t j = 0; j < e.children_.size(); ++j) {
        el::El& c = e.children_[j];
        // A stack may lie deeper in the viewport's content than its direct child (inside a
        // card's padding): it is seen through the nearest scroll viewport above it, from as far
        // down its content as it starts.
        const Viewport through = kind == el::ScrollMode::None && v.kind != el::ScrollMode::None
                                     ? v
                                     : Viewport{path, kind, virtual_list::ChildBounds::of(bounds, c)};
        // When no scroll viewport lies above, the child gets a viewport of kind None, and a stack
        // met there stops the program.
        measure_virtual_stacks(walk, c, path, j, through);
    }
}

} // namespace quarn::runtime::place
