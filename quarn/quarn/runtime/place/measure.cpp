/*
 * Turns the view into a laid-out build and decides how often the view must run before that build
 * is applied. A pass repeats the build while virtual lists lack rows, and further passes follow
 * when layout reads, focus or the caret changed under the view. The tree on screen stays in
 * rt.nodes until the apply, while each build borrows the runtime's spare buffers and may take
 * nodes from that tree. A build that is not applied therefore has to go through absorb before the
 * next one starts.
 */
#include "quarn/quarn/runtime/place/measure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/timeline.hpp"
#include "quarn/quarn/el/key_access.hpp"
#include "quarn/quarn/key_diagnostics/notes.hpp"
#include "quarn/quarn/key_diagnostics/repair.hpp"
#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/cx/commit_generation.hpp"
#include "quarn/quarn/runtime/flatten/flatten.hpp"
#include "quarn/quarn/runtime/flatten/memo_reuse.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/keyboard/caret.hpp"
#include "quarn/quarn/runtime/place/cover.hpp"
#include "quarn/quarn/runtime/place/layout.hpp"
#include "quarn/quarn/runtime/place/relayout.hpp"
#include "quarn/quarn/runtime/place/virtual_stacks.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/selection_rects.hpp"
#include "quarn/quarn/theme/blend.hpp"

namespace quarn::runtime::place {

namespace {

// Repeated sibling keys are renamed and reported: into the runtime's diagnostics list when it
// keeps one, else once per key on standard error.
void repair_keys(RuntimeCore& rt, el::El& root) {
    std::vector<key_diagnostics::Note> notes = key_diagnostics::repair<el::KeyAccess>(root);
    if (rt.diagnostics) {
        // Cleared even when there are no notes, so the list describes the latest build alone; of a
        // pass with several iterations, the last one's notes remain.
        rt.diagnostics->clear();
        for (key_diagnostics::Note& n : notes)
            rt.diagnostics->push_back(std::move(n.message));
    } else if (!notes.empty()) {
        key_diagnostics::warn_once(notes);
    }
}

// The number starts at 1 and rises with each build of a pass; idle is settled once and holds for
// all of them.
struct Iteration {
    std::uint32_t number = 1;
    bool idle = false;
};

place::Build build_once(RuntimeCore& rt, const el_tx::Tx& tx, const View& view, const Iteration& it) {
    place::Build build;
    cx::Cx cx;
    cx.scale = rt.pixel_scale;
    cx.dark = rt.options.dark;
    cx.seen = rt.layout_reads.seen_rects;
    cx.selection = rt.layout_reads.selection_boxes;
    cx.accent = rt.accents;
    cx.chrome_inset = rt.options.chrome_inset;
    cx.chrome_trailing_inset = rt.options.chrome_trailing_inset;
    cx.time_scale = rt.time_scale;
    cx.system_reduced_motion = rt.options.system_reduced_motion;
    cx.reduced_motion = rt.options.reduced_motion;
    cx.caret = rt.keyboard.caret.record;
    cx.memo_caret = [](std::string_view key, const layout_read::MaybeRect& value) {
        memo::read_caret(key, value);
    };
    cx.memo_record = [](std::string_view key, const layout_read::Read& read,
                        const layout_read::MaybeRect& value) {
        if (read.plain())
            memo::read_layout(key, value);
        else
            memo::read_layout_with(key, read, value);
    };

    memo::Env env;
    env.dark = rt.options.dark;
    env.accents = rt.accents;
    env.reduced_motion = rt.options.reduced_motion;
    env.scale = rt.pixel_scale;
    memo::Seen seen;
    seen.rects = rt.layout_reads.seen_rects;
    if (const std::optional<cx::SeenCaret>& c = rt.keyboard.caret.record)
        seen.caret = std::pair{c->path, layout_read::Rect{c->rect[0], c->rect[1], c->rect[2], c->rect[3]}};
    // The memo cache leaves the runtime here and comes back when the guard finishes. The view and
    // the virtual stacks run in between, and the buffers kept in rt.memo can be taken only
    // afterwards.
    memo::Guard guard = memo::enter(std::move(rt.memo), env, std::move(seen));
    ++rt.build_stats.view_calls;
    el::El root = view ? view(cx) : el::El{};
    base::timeline::mark("frame: view built");
    repair_keys(rt, root);

    // Each pass registers the focused inputs of rows it builds without mounting afresh.
    rt.focus.unmounted_fields.clear();
    StackWalk walk{rt, tx};
    // The second and later iterations are marked as repeats, and the ninth mounts every row, which
    // bounds the search for a window that covers the viewport.
    walk.repeat = it.number > 1;
    walk.mount_all = it.number >= MOUNT_ALL_FROM;
    walk.idle = it.idle;
    walk.reduced_motion = cx.reduced_motion;
    // A window that follows its content has no height of its own yet, so the walk starts from an
    // unbounded viewport, matching the unbounded height given to the layout below.
    const float root_height =
        rt.options.follow_content ? std::numeric_limits<float>::infinity() : rt.viewport[1];
    measure_virtual_stacks(walk, root, "", 0, Viewport{"", el::ScrollMode::None, root_height});
    rt.build_stats.mounted_rows = walk.mounted;

    memo::Finished done = std::move(guard).finish();
    rt.memo = std::move(done.cache);
    build.time_scale = cx.time_scale;
    build.reduced_motion = cx.reduced_motion;
    build.caret_read = cx.caret_read || done.caret_read != 0;
    build.reads = cx.take_reads();
    for (layout_read::LayoutRead& r : done.noted)
        layout_read::note_read(build.reads, r.key, std::move(r.read));

    // The new list goes into the spare buffer; memo reuse copies from the tree on screen,
    // which the apply phase still needs whole.
    std::vector<Node> nodes = std::move(rt.previous_nodes);
    nodes.clear();
    nodes.reserve(std::max<std::size_t>(rt.nodes.size(), 32));
    rt.layout_nodes.begin_pass();
    // Spans and moved travel with the build, and absorb hands them back if it is given up. The
    // stack and path buffers are needed only while flattening, so they return to rt.memo right
    // after it.
    build.spans = std::move(rt.memo.spans);
    build.moved = std::move(rt.memo.moved);
    std::vector<std::uint64_t> stack = std::move(rt.memo.stack);
    std::string path = std::move(rt.memo.path);
    // The context refers to these locals and to the build's buffers, so none of them may be moved
    // away before flattening is done.
    flatten::Context fcx{flatten::NodeList(nodes),
                         path,
                         rt.layout,
                         rt.layout_nodes,
                         build.spans,
                         stack,
                         flatten::Reuse{&rt.nodes, &rt.memo.ranges, rt.memo.kept_nodes, false, &build.moved,
                                        &nodes, rt.memo.hit_builts}};
    flatten::Inherit in;
    in.inherited = {0.3f, 0.0f};
    in.scale = rt.pixel_scale;
    rt.layout_root = flatten::flatten_with_buf(std::move(root), in, fcx);
    rt.layout_nodes.end_pass(rt.layout);
    path.clear();
    stack.clear();
    rt.memo.path = std::move(path);
    rt.memo.stack = std::move(stack);

    const place::RuntimeScrolls scrolls(rt);
    // These are the runtime's own maps, so the layout leaves rt.id_index describing the new list
    // and not rt.nodes. The indexed flag on the build records this, and absorb rebuilds the index
    // when the build is dropped.
    place::Places places = place::Places::of(rt, &scrolls);
    const place::Space space{rt.viewport[0], rt.viewport[1], rt.options.follow_content, rt.pixel_scale};
    place::lay_out_tree(rt.layout, types::layout_node_id(rt.layout_root), nodes, *rt.text, space, places);
    base::timeline::mark("frame: laid out");
    build.nodes = std::move(nodes);
    build.indexed = true;
    return build;
}

// Whether a node carries something only the view works out.
bool view_bound(const Node& n) {
    if (n.shared && !n.shared->bound.empty())
        return true;
    if (!n.settings)
        return false;
    const types::Settings& s = *n.settings;
    // Laying out overwrites the layout style of aspect boxes and of the anchored boxes it limits,
    // so the styles left in the tree need not be those the view gave.
    return s.aspect || s.image_fit || (s.anchor && s.anchor->fit_to_window != 0);
}

} // namespace

place::Build measure_pass(RuntimeCore& rt, const el_tx::Tx& tx, const View& view) {
    ++rt.build_stats.passes;
    const theme::Scope blend(rt.options.blends_srgb);
    Iteration it;
    // Taking the flag clears it, so only the first pass after an idle request counts as idle;
    // passes that reads, focus or the caret bring on later do not.
    it.idle = std::exchange(rt.flags.idle_rebuild, false);
    for (;; ++it.number) {
        ++rt.build_stats.iterations;
        place::Build build = build_once(rt, tx, view, it);
        // The coverage check comes first in the condition because it also records row heights and
        // moves scroll offsets, which the accepted build needs too. The ninth build is returned
        // whatever the check says.
        if (!place::needs_another_pass(rt, build.nodes, tx.reset) || it.number >= MOUNT_ALL_FROM) {
            rt.build_stats.last_iterations = it.number;
            return build;
        }
        absorb(rt, std::move(build));
    }
}

void absorb(RuntimeCore& rt, place::Build build) {
    // This must come before the clear: the moved nodes still sit in the build's list and would be
    // destroyed with it, leaving holes in the tree on screen. Reindexing comes last because it
    // reads the ids of the restored nodes.
    memo_reuse::restore_moved_nodes(rt.nodes, build.nodes, build.moved);
    build.nodes.clear();
    rt.previous_nodes = std::move(build.nodes);
    build.spans.clear();
    rt.memo.spans = std::move(build.spans);
    build.moved.clear();
    rt.memo.moved = std::move(build.moved);
    place::reindex(rt);
}

place::Build deliver_layout_reads(RuntimeCore& rt, place::Build build, const el_tx::Tx& tx,
                                  const View& view) {
    LayoutReads& lr = rt.layout_reads;
    // Nothing was read, so the remembered rects and selection boxes go as well, and a later view
    // is not handed values nobody keeps up to date.
    if (build.reads.empty()) {
        lr.reads.clear();
        lr.seen_rects.clear();
        lr.selection_boxes.reset();
        layout_read::forget_unread(rt);
        return build;
    }
    const auto answer = [&](place::Build& b, bool final) {
        // The reads are taken out of the build, so answering consumes them and the returned build
        // carries none.
        std::vector<layout_read::LayoutRead> reads = std::exchange(b.reads, {});
        const bool moved =
            layout_read::answer_layout_reads(rt, std::move(reads), std::span<const Node>(b.nodes), final);
        // A view that read the selection's boxes builds again when they moved.
        return selection::answer_selection_read(rt, std::span<const Node>(b.nodes), final) || moved;
    };
    // A read that moved builds again with the new value, at most twice: views that never
    // settle cost three passes, not more.
    bool moved = answer(build, false);
    // The second rebuild is answered as final and kept whatever the answer. Each of these passes
    // may itself take up to nine iterations when lists fall short.
    for (int rebuild = 1; moved && rebuild <= 2; ++rebuild) {
        absorb(rt, std::move(build));
        build = measure_pass(rt, tx, view);
        moved = answer(build, rebuild == 2);
    }
    layout_read::forget_unread(rt);
    return build;
}

bool layout_only(const RuntimeCore& rt, const el_tx::Tx& tx) {
    // A reset or a runtime that has applied nothing has no retained layout to reuse, and without
    // the idle request something other than the image may want the view.
    if (!rt.flags.image_aspect || !rt.flags.idle_rebuild || tx.reset || rt.apply_count == 0)
        return false;
    if (rt.pixel_scale != rt.last_build.pixel_scale || rt.last_build.blends_srgb != rt.options.blends_srgb ||
        rt.playground)
        return false;
    // The list may be longer than the count recorded for the last build, and only that leading
    // part is compared. With 12 nodes and a recorded count of 10, the layout map must hold 10 and
    // the first 10 nodes are inspected.
    const std::size_t built = std::min(rt.last_build.node_count, rt.nodes.size());
    if (rt.layout_nodes.size() != built)
        return false;
    return std::none_of(rt.nodes.begin(), rt.nodes.begin() + static_cast<std::ptrdiff_t>(built), view_bound);
}

void measure(RuntimeCore& rt, el_tx::Tx& tx, const View& view) {
    // What the playground shows may have changed under views memoised on the same inputs.
    if (rt.playground && rt.playground->update && rt.playground->update(rt.time))
        rt.memo.clear();
    cx::set_commit_generation(cx::commit_generation() + 1);
    rt.last_measure_time = rt.time;
    // Fixed before any pass runs and used again at the end, so the cache is trimmed against the
    // start of this step, however many passes it took.
    rt.build_generation = rt.memo.generation + 1;
    std::optional<place::Build> build;
    if (layout_only(rt, tx)) {
        if (std::optional<std::vector<Node>> nodes = place::relayout(rt)) {
            build.emplace();
            build->nodes = std::move(*nodes);
            // The view did not run to note its reads again, so the earlier ones are copied in.
            // They are answered against the new layout below, and if one moved the view runs after
            // all.
            build->reads = rt.layout_reads.reads;
            build->time_scale = rt.time_scale;
            build->reduced_motion = rt.scene.reduced_motion();
            build->relaid = true;
            build->indexed = true;
            // Normally measure_pass takes this flag; it is skipped here, and a flag left set would
            // mark a later pass as idle.
            rt.flags.idle_rebuild = false;
            ++rt.build_stats.layout_only;
        } else {
            ++rt.build_stats.layout_only_declined;
        }
    }
    if (!build) {
        // Reads are brought up to date from the tree on screen before the view runs, so the first
        // build already sees current values.
        layout_read::collect_layout_reads(rt);
        selection::answer_selection_read(rt, rt.nodes, true);
        build = measure_pass(rt, tx, view);
    }
    // Saved before set_focus below can replace the key.
    rt.focus.previous = rt.focus.key;
    build = deliver_layout_reads(rt, std::move(*build), tx, view);
    // Focus for the new tree, picked while the tree on screen still tells what went away and
    // moved with the new list in place, so the inputs told about it are the new tree's.
    if (std::optional<std::string> key = focus::focus_after_rebuild(rt, build->nodes); key != rt.focus.key) {
        // The lists are exchanged only for the call and then put back, because the apply still
        // expects the old tree in rt.nodes. Both tags are reset after each exchange, since the
        // list they were set for is no longer the one in place.
        std::swap(rt.nodes, build->nodes);
        rt.key_index_tag = {};
        rt.exit_mask_tag = {};
        const bool told = focus::set_focus(rt, std::move(key), rt.focus.visible);
        std::swap(rt.nodes, build->nodes);
        rt.key_index_tag = {};
        rt.exit_mask_tag = {};
        if (told) {
            // Edit states heard of the focus: the view shows what they now say.
            absorb(rt, std::move(*build));
            build = deliver_layout_reads(rt, measure_pass(rt, tx, view), tx, view);
        }
    }
    // Views that looked at the caret build again when this build moved it, so what they place
    // at the caret follows it.
    if (build->caret_read && caret::sync_ime_caret(rt, std::span<const Node>(build->nodes))) {
        absorb(rt, std::move(*build));
        build = deliver_layout_reads(rt, measure_pass(rt, tx, view), tx, view);
    }
    // Taken from whichever build won, and before that build is moved into the apply.
    rt.keyboard.caret.ime_tracking = build->caret_read;
    place::apply(rt, std::move(*build), tx);
    // The selection follows its text into the new tree, or goes when its text changed.
    selection::refresh_after_rebuild(rt);
    base::timeline::mark("frame: applied");
    rt.memo.keep_since(rt.build_generation);
}

float content_height(float height, float pixel_scale) {
    const float s = std::max(pixel_scale, 0.0001f);
    // At scale 2 a height of 100.3 becomes 200.6 pixels, rounds up to 201 and gives 100.5 points,
    // while 100.0001 stays at 100 because the slack absorbs the excess. The floor on the scale
    // keeps the division away from zero.
    return std::max(1.0f, std::ceil(height * s - 0.001f) / s);
}

float measure_content(RuntimeCore& rt, const View& view) {
    const el_tx::Tx fresh;
    place::Build build = measure_pass(rt, fresh, view);
    // Parents come first in the list, so the front node is the root. Its height has to be read
    // before absorb empties the list.
    const float height = build.nodes.empty() ? rt.viewport[1] : build.nodes.front().rect.height;
    // What the build read is what the next frame answers.
    for (layout_read::LayoutRead& r : build.reads)
        layout_read::note_read(rt.layout_reads.reads, r.key, std::move(r.read));
    absorb(rt, std::move(build));
    return content_height(height, rt.pixel_scale);
}

} // namespace quarn::runtime::place
