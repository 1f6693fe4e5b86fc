// The last phases of a frame step: scroll, reveal and caret requests, selection and hover
// animation, the logs, and motion, prune and paint with the decision about the next frame.

#include <string>
#include <string_view>
#include <utility>

#include "base/timeline.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/frame/live.hpp"
#include "quarn/quarn/runtime/frame/phases.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"
#include "quarn/quarn/runtime/frame/scroll_step.hpp"
#include "quarn/quarn/runtime/keyboard/caret.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/sync.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime {

namespace {

std::string row_key_path(std::string_view list_key, std::string_view row) {
    std::string out;
    for (const std::string_view seg : types::keyed_segments(list_key)) {
        out.append(seg);
        out.push_back('/');
    }
    out.append(row);
    return out;
}

} // namespace

void run_scroll_requests(RuntimeCore& rt, StateSide& side, StepRun& run) {
    el_tx::Tx& cx = run.cx;
    // Focus asked for in a step that built nothing goes to the tree on screen.
    if (!rt.focus.requests.empty()) {
        focus::apply_focus_requests(rt);
        focus::note_focused_rows(rt);
    }
    cx.kept_texts.clear();
    for (auto& [key, entry] : rt.scroll.virtual_lists) {
        if (auto row = std::exchange(entry.reveal_row_key, std::nullopt); row && !run.hover_target_seen)
            cx.reveals.push_back(row_key_path(key, *row));
    }
    auto scroll_to_end = std::move(cx.scroll_to_end);
    auto page_scroll = std::move(cx.page_scroll);
    auto scroll_to = std::move(cx.scroll_to);
    if (cx.skip_animation) {
        for (auto& r : scroll_to_end)
            r.animate = false;
        for (auto& r : scroll_to)
            r.animate = false;
    }
    const bool caret_scroll = std::exchange(rt.keyboard.caret.scroll_once, false);
    const bool any_scroll = !scroll_to_end.empty() || !page_scroll.empty() || !scroll_to.empty();
    if (!cx.reveals.empty() || any_scroll || caret_scroll) {
        clear_frame_lists(rt);
        scroll_step::run_requests(rt, cx.reveals, scroll_to_end, page_scroll, scroll_to, caret_scroll,
                                  cx.skip_animation, [&] { measure_fresh(rt, side); });
        cx.reveals.clear();
    }
    if (any_scroll)
        rt.scroll.reveals.clear();
    // Scrolling carries the caret with it.
    if (rt.keyboard.caret.ime_tracking && caret::sync_ime_caret(rt))
        measure_fresh(rt, side);
}

void settle_selection_and_hover(RuntimeCore& rt, StepRun& run) {
    if (run.cx.select_request) {
        selection::apply_select_request(rt, *run.cx.select_request, run.cx.select_silent);
        run.cx.select_request.reset();
        run.cx.select_silent = false;
        for (action::SelectionChange& change : selection::sync_selection_state(rt))
            rt.actions.push(std::move(change));
    }
    // Hover and press amounts follow presses, releases and a pointer that left; only over a
    // node list that has been painted, whose hit geometry is current.
    run.lanes_moved = rt.paint.current && hover::animate_hover(rt, 2);
}

void write_logs(RuntimeCore& rt, StepRun& run) {
    run.live_more = finish::refresh_live_data(rt, run.woken);
    if (run.cx.trace) {
        for (auto& line : run.cx.trace->lines)
            note_line(rt, std::move(line));
    }
}

bool finish_step(RuntimeCore& rt, StepRun& run, double regular) {
    rt.flags.skip_advance_before = rt.flags.skip_advance;
    const bool skip = std::exchange(rt.flags.skip_advance, false);
    const bool motion_more = finish::finish_frame(rt, skip ? 0.0 : regular);
    base::timeline::mark("frame: painted");
    // Elements that moved or appeared under a still pointer are hovered too; what that
    // queues is handled by the next frame. With the pointer out (it left, or a pop-up took it)
    // the amounts still head out: the pass before paint waits for a frame that builds nothing.
    const std::size_t queued = rt.actions.size();
    bool hover_moved = false;
    if (rt.pointer.inside) {
        hover::update_hover_at(rt, rt.pointer.x, rt.pointer.y);
        hover_moved = hover::animate_hover(rt, rt.pointer.hover.frozen ? 1 : 0);
    } else {
        hover_moved = hover::animate_hover(rt, 0);
    }
    rt.shapings = rt.text->shaping_counter() - run.shapings_before;
    rt.virtual_window_changes = 0;

    step_plan::Facts facts;
    facts.moment = step_plan::Moment::End;
    facts.hover_more = rt.actions.size() != queued || hover_moved || run.lanes_moved;
    // Scrolling in this frame may have shown other rows: they are reported, and mounted by the
    // next frame.
    facts.rows_more = scroll_step::report_rows(rt) || scroll_step::rows_stale(rt);
    // Videos play on whatever the time scale: their time is the window's clock.
    facts.video_more = rt.paint.video_playing;
    facts.live_more = run.live_more;
    facts.motion_more = motion_more;
    facts.clock_runs = rt.time_scale > 0;
    const step_plan::Plan plan = step_plan::decide(facts);
    if (facts.live_more)
        rt.anim.bits |= anim::LIVE;
    if (plan.sources == step_plan::Sources::Drop)
        rt.anim.bits = 0;
    if (facts.rows_more)
        rt.anim.bits |= anim::VIRTUAL_FILL;
    if (facts.video_more)
        rt.anim.bits |= anim::VIDEO;
    rt.flags.another_frame = plan.next == step_plan::Next::Frame;
    if (!run.urls.empty())
        open_queued_urls(rt, run.urls);
    return rt.flags.another_frame;
}

} // namespace quarn::runtime
