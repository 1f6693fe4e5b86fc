// quarn-frame-probe: drives a runtime over a compiled-in fixture by a script read on standard
// input and prints what each frame step did, and on request the runtime's records, its event
// log and its queued actions, as JSON lines.
//
//   {"fixture": "counter", "viewport": [w, h], "scale": s, "options": {...}, "script": [...]}
//
// Script entries: {"frame": dt}, {"split": [catch_up, dt]}, {"set": {"label": text}},
// {"tick": {...}} (requests the fixture's tick hook leaves on its next run), {"queue": action},
// (with "fly" or "travel": [from, to], flights asked for before "label": text changes the state),
// {"driver": "wake_need" | "needs_frame" | "tick_timers" | "request_wake" | "flush_pending_wake"},
// {"pointer": [x, y]}, {"wheel": {"point": [x, y], "delta": [dx, dy], "phase": p, "precise": b}},
// {"fling": [x, y, vx, vy]}, {"focus": key path}, {"png": name} (with --png DIR: the frame drawn on the GPU
// into DIR/name.png; with --crop KEY too, cut to that element as the headless runner's --crop cuts
// a snapshot), {"dump": ["records", "log", "actions", "nodes", "build", "targets", "reads", "focus",
// "scroll", "lists", "wheel", "instances", "hits", "regions", "paint", "poses", "elements", "flights",
// "playground"]}. The
// "list" fixture shows a scroll viewport over a virtual stack of 30-point rows (focusable in "focus_list");
// {"rows": n} sets how many,
// {"row_height": h} how high they are built, {"estimate": e} the height the list assumes for a row not yet
// measured (30 until given), {"inserted": k} how many new rows come before them and {"scroll": y} its scroll
// offset (all rebuild). The "card" fixture paints a
// card with a help box; the "flights" fixture a list whose titles fly into a header; the "playground"
// fixture a side column and a stage under a stand-in playground, whose dump "playground" says which
// focus label and pane the runtime told it ({"queue": {"kind": "hover_focus", "key": path}} focuses as
// hovering does). The "growth" and "memo"
// fixtures rebuild growth rows and memoised cards from the same state; their dumps are "rows", "spans" and
// "unseen". The "cache" fixture keeps two cards as cache layers; its dump "cache" lists the cache entries,
// and {"rendered": true} plays the renderer's report of the textures it drew for the last frame. Bad input:
// one line on standard error, status 2.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "apply_dump.hpp"
#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "cache_dump.hpp"
#include "flights_dump.hpp"
#include "paint_dump.hpp"
#include "playground_dump.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"
#include "quarn/quarn/runtime/scroll/wheel.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

using base::json::Value;

// The fixture's state: a label its view shows, and the "list" fixture's rows: how many, how
// high they are built and how high the list assumes them.
struct ProbeState {
    std::string label;
    std::size_t rows = 0;
    float row_height = 30;
    float estimate = 30;
    std::size_t inserted = 0; // rows "n0" … before "r0"
};
template class quarn::runtime::Runtime<ProbeState>;

namespace {

using quarn::runtime::RuntimeCore;
using Runtime = quarn::runtime::Runtime<ProbeState>;

// The requests the tick hook leaves on its next run.
std::optional<Value> next_tick;

[[noreturn]] void bad(const std::string& message) {
    std::fprintf(stderr, "quarn-frame-probe: %s\n", message.c_str());
    std::exit(2);
}

double number(const Value* v, const char* what) {
    if (!v || !v->as_f64())
        bad(std::string(what) + " must be a number");
    return *v->as_f64();
}

std::string text(const Value* v, const char* what) {
    if (!v || !v->as_string())
        bad(std::string(what) + " must be a string");
    return *v->as_string();
}

bool flag(const Value& o, const char* key) {
    const Value* v = o.find(key);
    return v && v->as_bool() && *v->as_bool();
}

// The fixture's tick hook: leaves the requests the script gave and reports `changed`.
bool run_tick_requests(ProbeState& state, quarn::el_tx::Tx& tx, double) {
    if (!next_tick)
        return false;
    const Value r = std::move(*next_tick);
    next_tick.reset();
    if (const Value* w = r.find("wake_after")) {
        const double secs = number(w, "wake_after");
        if (!(secs >= 0) || secs > 1e9)
            bad("wake_after must be a number of seconds from 0 to 1e9");
        const auto whole = static_cast<std::uint64_t>(secs);
        tx.wake_after(whole, static_cast<std::uint32_t>((secs - static_cast<double>(whole)) * 1e9 + 0.5));
    }
    if (flag(r, "close"))
        tx.close_window();
    // A handler's flights: asked for from the tree on screen, then the state it changes.
    for (const char* kind : {"fly", "travel"})
        if (const Value* f = r.find(kind)) {
            const auto* a = f->as_array();
            if (!a || a->size() != 2)
                bad(std::string(kind) + " must be [from, to]");
            const std::string from = text(&(*a)[0], "from"), to = text(&(*a)[1], "to");
            if (kind[0] == 'f')
                tx.fly_text(from, to);
            else
                tx.travel_in(from, to);
        }
    if (const Value* l = r.find("label"))
        state.label = text(l, "label");
    if (const Value* t = r.find("title"))
        tx.title = text(t, "title");
    if (const Value* u = r.find("url"))
        (void)tx.open_url(text(u, "url"));
    if (const Value* d = r.find("file_dialog")) {
        const std::string kind = text(d, "file_dialog");
        tx.native_request(nullptr, kind == "Save"     ? quarn::file_dialog::Kind::Save
                                   : kind == "Folder" ? quarn::file_dialog::Kind::Folder
                                                      : quarn::file_dialog::Kind::Open);
    }
    if (const Value* c = r.find("copy"))
        tx.copy(text(c, "copy"));
    if (flag(r, "paste"))
        tx.paste = true;
    if (flag(r, "clear"))
        tx.clear_copy = true;
    if (const Value* f = r.find("families")) {
        const auto* a = f->as_array();
        if (!a || a->size() != 2)
            bad("families must be [sans, mono]");
        tx.font_families = quarn::el_tx::FontFamilies{{text(&(*a)[0], "sans")}, {text(&(*a)[1], "mono")}};
    }
    if (const Value* v = r.find("srgb"))
        tx.srgb_request = static_cast<std::uint8_t>(number(v, "srgb"));
    if (const Value* v = r.find("glyph_mode"))
        tx.glyph_mode_request = static_cast<std::uint8_t>(number(v, "glyph_mode"));
    if (flag(r, "blur"))
        tx.blur = true;
    if (const Value* w = r.find("window_frame")) {
        quarn::el_tx::FrameRequest f;
        f.kind = static_cast<quarn::el_tx::FrameKind>(number(w->find("kind"), "window_frame.kind"));
        f.width = static_cast<std::uint64_t>(number(w->find("width"), "window_frame.width"));
        f.height = static_cast<std::uint64_t>(number(w->find("height"), "window_frame.height"));
        f.animate = flag(*w, "animate");
        f.center = flag(*w, "center");
        tx.frame_request = f;
    }
    return flag(r, "changed");
}

quarn::runtime::action::Action parse_action(const Value& a) {
    namespace action = quarn::runtime::action;
    const std::string kind = text(a.find("kind"), "queue.kind");
    if (kind == "window_focus")
        return action::WindowFocus{flag(a, "active")};
    if (kind == "hover")
        return action::Hover{text(a.find("key"), "queue.key"), flag(a, "entered")};
    if (kind == "file_drag") {
        action::FileDrag d;
        d.stage = static_cast<action::FileDragStage>(
            static_cast<std::uint32_t>(number(a.find("phase"), "queue.phase")));
        return d;
    }
    if (kind == "click")
        return action::Click{text(a.find("key"), "queue.key"), {}};
    if (kind == "hover_focus") {
        const Value* key = a.find("key");
        return action::HoverFocus{key && key->as_string() ? std::optional<std::string>(*key->as_string())
                                                          : std::nullopt};
    }
    bad("unknown action kind " + kind);
}

void line(const std::string& s) { std::cout << s << '\n'; }

// The "list" fixture's view: a scroll viewport as tall as the window, over a virtual stack
// (of focusable rows in the "focus_list" fixture).
float list_height = 0;
bool focusable_rows = false;
quarn::el::El list_view(const ProbeState& s, quarn::runtime::cx::Cx&) {
    namespace el = quarn::el;
    el::VirtualRows rows;
    rows.count = s.inserted + s.rows;
    rows.key = [k = s.inserted](std::size_t i) {
        return i < k ? "n" + std::to_string(i) : "r" + std::to_string(i - k);
    };
    rows.build = [h = s.row_height](std::size_t) { return el::row().height(h).focusable(focusable_rows); };
    return el::col().child(el::col()
                               .key("scroll")
                               .height(list_height)
                               .scroll_y(false)
                               .child(el::col()
                                          .key("list")
                                          .virtual_rows(std::move(rows), s.estimate)
                                          .growth(quarn::growth::GrowthSpec{})));
}

void floats(base::json::Writer& w, const float* v, std::size_t n) {
    w.begin_array();
    for (std::size_t i = 0; i < n; ++i)
        w.number(static_cast<double>(v[i]));
    w.end_array();
}

void dump_nodes(const RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("nodes");
    w.begin_array();
    for (const quarn::runtime::Node& n : rt.nodes) {
        w.begin_object();
        w.member("path", std::string(n.path.view()));
        w.key("key");
        if (n.key)
            w.string(*n.key);
        else
            w.null();
        w.member("id", static_cast<std::int64_t>(n.stamp));
        w.key("parent");
        if (n.parent)
            w.integer(static_cast<std::int64_t>(*n.parent));
        else
            w.null();
        w.key("rect");
        const auto corners = n.rect.corners();
        floats(w, corners.data(), 4);
        const auto insets = quarn::runtime::types::content_insets(n);
        w.key("insets");
        floats(w, insets.data(), 4);
        w.member("phase", static_cast<std::int64_t>(rt.scene.phase(n.stamp).tag));
        w.member("quiet", n.flags.quiet_mount != 0);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    line(out);
}

void dump_build(const RuntimeCore& rt) {
    const auto& b = rt.build_stats;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("build");
    w.begin_object();
    w.member("view_calls", static_cast<std::int64_t>(b.view_calls));
    w.member("passes", static_cast<std::int64_t>(b.passes));
    w.member("iterations", static_cast<std::int64_t>(b.iterations));
    w.member("last_iterations", static_cast<std::int64_t>(b.last_iterations));
    w.member("layout_only", static_cast<std::int64_t>(b.layout_only));
    w.member("layout_only_declined", static_cast<std::int64_t>(b.layout_only_declined));
    w.member("mounted_rows", static_cast<std::int64_t>(b.mounted_rows));
    w.end_object();
    w.end_object();
    line(out);
}

// The store's final targets, per node that has any, of the frame and of the keys 0 (opacity),
// 2 (offset), 3 (scale), 4 (rotation), 5 (blur), 6 (radius) and 64 (fill).
void dump_targets(const RuntimeCore& rt) {
    namespace key = quarn_motion::scene::key;
    static constexpr std::pair<quarn_motion::store::PropKey, const char*> KEYS[] = {
        {key::FRAME, "frame"},   {key::OPACITY, "opacity"},   {key::OFFSET, "offset"},
        {key::SCALE, "scale"},   {key::ROTATION, "rotation"}, {key::BLUR, "blur"},
        {key::RADIUS, "radius"}, {key::FILL_COLOR, "fill"}};
    const auto& store = rt.scene.store;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("targets");
    w.begin_array();
    for (const quarn::runtime::Node& n : rt.nodes) {
        bool open = false;
        for (const auto& [k, name] : KEYS) {
            const auto track = store.find(n.stamp, k);
            if (!track)
                continue;
            std::array<float, quarn_motion::store::MAX_LANES> lanes{};
            if (!store.final_targets(store.handle(*track), lanes))
                continue;
            if (!open) {
                w.begin_object();
                w.member("path", std::string(n.path.view()));
                open = true;
            }
            w.key(name);
            floats(w, lanes.data(), store.lane_count[*track]);
        }
        if (open)
            w.end_object();
    }
    w.end_array();
    w.end_object();
    line(out);
}

void print_step(const RuntimeCore& rt, double step, double catch_up, double regular) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.member("step", step);
    w.member("catch_up", catch_up);
    w.member("regular", regular);
    w.member("time", rt.time);
    w.member("scene_time", rt.scene_time);
    w.key("timers");
    w.begin_array();
    for (const double t : rt.timers)
        w.number(t);
    w.end_array();
    w.key("scene_wake");
    if (rt.scene_wake)
        w.number(rt.scene_wake->deadline);
    else
        w.null();
    w.member("reasons", static_cast<std::int64_t>(rt.flags.rebuild_reasons));
    w.key("anim");
    w.begin_array();
    for (const auto name : rt.anim.names())
        w.string(name);
    w.end_array();
    w.member("another", rt.flags.another_frame);
    w.member("shapings", static_cast<std::int64_t>(rt.shapings));
    w.end_object();
    line(out);
}

void dump_records(const RuntimeCore& rt) {
    const auto& r = rt.records;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("records");
    w.begin_object();
    w.member("window", static_cast<std::int64_t>(r.window_request));
    w.key("title");
    if (r.title.pending)
        w.string(*r.title.pending);
    else
        w.null();
    w.member("title_changed", r.title.changed);
    w.key("dialog");
    if (r.file_dialogs.pending) {
        w.begin_object();
        w.member("id", static_cast<std::int64_t>(r.file_dialogs.pending->id));
        w.member("kind", static_cast<std::int64_t>(r.file_dialogs.pending->kind));
        w.end_object();
    } else {
        w.null();
    }
    w.member("dialog_ids", static_cast<std::int64_t>(r.file_dialogs.counter));
    w.key("clipboard");
    if (r.clipboard)
        w.string(r.clipboard->text.view());
    else
        w.null();
    w.member("clipboard_clear", r.clipboard_clear);
    w.key("pills");
    w.begin_array();
    if (r.copied_pills)
        for (const auto& p : r.copied_pills->pills)
            w.string(p.label);
    w.end_array();
    w.key("paste_target");
    if (!r.paste_target)
        w.null();
    else if (r.paste_target->field)
        w.string(*r.paste_target->field);
    else
        w.string("window");
    w.member("glyph_mode", static_cast<std::int64_t>(r.glyph_mode));
    w.member("srgb", static_cast<std::int64_t>(r.srgb));
    w.key("frame_request");
    w.begin_object();
    w.member("kind", static_cast<std::int64_t>(r.frame_request.kind));
    w.member("width", static_cast<double>(r.frame_request.width));
    w.member("height", static_cast<double>(r.frame_request.height));
    w.member("animate", static_cast<std::int64_t>(r.frame_request.animate));
    w.member("duration", static_cast<double>(r.frame_request.duration));
    w.member("center", static_cast<std::int64_t>(r.frame_request.center));
    w.end_object();
    w.key("opened_urls");
    w.begin_array();
    for (const auto& u : r.opened_urls)
        w.string(u);
    w.end_array();
    w.end_object();
    w.end_object();
    line(out);
}

void dump_log(const RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("log");
    w.begin_array();
    for (const auto& l : rt.event_log)
        w.string(l);
    w.end_array();
    w.end_object();
    line(out);
}

void dump_actions(const RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("actions");
    w.begin_array();
    namespace a = quarn::runtime::action;
    for (const auto& e : rt.actions.entries()) {
        const auto kind = static_cast<std::int64_t>(a::kind_of(e.action));
        // Geometry notices show what they tell; other kinds only their number.
        const auto rect = [&](const std::string& key, const a::Frame& f, std::optional<bool> flag) {
            w.begin_object();
            w.member("kind", kind);
            w.member("key", key);
            const float r[4] = {f.x, f.y, f.width, f.height};
            w.key("rect");
            floats(w, r, 4);
            if (flag)
                w.member("flag", *flag);
            w.end_object();
        };
        const auto edge = [&](const std::string& key, bool flag) {
            w.begin_object();
            w.member("kind", kind);
            w.member("key", key);
            w.member("flag", flag);
            w.end_object();
        };
        if (const auto* r = std::get_if<a::Resize>(&e.action))
            rect(r->key, r->rect, std::nullopt);
        else if (const auto* l = std::get_if<a::LayoutAnswer>(&e.action))
            rect(l->key, l->rect, std::nullopt);
        else if (const auto* m = std::get_if<a::Rect>(&e.action))
            rect(m->key, m->rect, m->moved);
        else if (const auto* end = std::get_if<a::ScrollAtEnd>(&e.action))
            edge(end->key, end->at_end);
        else if (const auto* past = std::get_if<a::ScrollPast>(&e.action))
            edge(past->key, past->past);
        else
            w.integer(kind);
    }
    w.end_array();
    w.end_object();
    line(out);
}

void opt_string(base::json::Writer& w, const char* key, const std::optional<std::string>& v) {
    w.key(key);
    if (v)
        w.string(*v);
    else
        w.null();
}

// The layout reads: what views saw per key (sorted), the reads noted, the calm frames.
void dump_reads(const RuntimeCore& rt) {
    const auto& lr = rt.layout_reads;
    std::vector<std::pair<std::string, quarn::runtime::layout_read::MaybeRect>> seen(lr.seen_rects.begin(),
                                                                                     lr.seen_rects.end());
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("reads");
    w.begin_object();
    w.key("seen");
    w.begin_array();
    for (const auto& [key, rect] : seen) {
        w.begin_object();
        w.member("key", key);
        w.key("rect");
        if (rect) {
            const float r[4] = {rect->x, rect->y, rect->width, rect->height};
            floats(w, r, 4);
        } else {
            w.null();
        }
        w.end_object();
    }
    w.end_array();
    w.key("noted");
    w.begin_array();
    for (const auto& r : lr.reads) {
        w.begin_object();
        w.member("key", r.key);
        w.member("kind", r.read.plain() ? "plain" : "compare");
        w.end_object();
    }
    w.end_array();
    w.member("calm_frames", static_cast<std::int64_t>(lr.calm_frames));
    w.member("selection_boxes",
             static_cast<std::int64_t>(lr.selection_boxes ? lr.selection_boxes->size() : 0));
    w.end_object();
    w.end_object();
    line(out);
}

// Keyboard focus: the focused, previous and last focused keys, the modal scope stack, the row
// holding focus per virtual list (by list path) and the flagged fields of rows built but not
// mounted.
void dump_focus(const RuntimeCore& rt) {
    const auto& f = rt.focus;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("focus");
    w.begin_object();
    opt_string(w, "focused", f.key);
    opt_string(w, "previous", f.previous);
    opt_string(w, "last", f.last);
    w.member("visible", f.visible);
    w.key("scopes");
    w.begin_array();
    for (const auto& e : f.modal_stack) {
        w.begin_object();
        w.member("scope", e.path);
        opt_string(w, "return", e.restore);
        w.end_object();
    }
    w.end_array();
    std::vector<std::pair<std::string_view, const std::optional<std::string>*>> rows;
    for (const auto& [path, entry] : rt.scroll.virtual_lists)
        rows.emplace_back(path, &entry.list.focused_row);
    std::sort(rows.begin(), rows.end());
    w.key("rows");
    w.begin_array();
    for (const auto& [path, row] : rows) {
        w.begin_object();
        w.member("list", std::string(path));
        opt_string(w, "row", *row);
        w.end_object();
    }
    w.end_array();
    w.key("unmounted");
    w.begin_array();
    for (const auto& [path, field] : f.unmounted_fields)
        w.string(path);
    w.end_array();
    w.end_object();
    w.end_object();
    line(out);
}

// Every scroll container with a state, in tree order: its offsets and ranges, the vertical
// glide's goal while one runs, and whether it is pinned to its bottom.
void dump_scroll(const RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("scroll");
    w.begin_array();
    for (const auto& n : rt.nodes) {
        const auto s = rt.scroll.states.find(n.stamp);
        if (s == rt.scroll.states.end())
            continue;
        w.begin_object();
        w.member("key", std::string(n.path.view()));
        w.member("x", s->second.x);
        w.member("y", s->second.y);
        w.member("max_x", s->second.max_x);
        w.member("max_y", s->second.max_y);
        if (s->second.glide_y_active)
            w.member("glide", s->second.target_set ? s->second.target : s->second.max_y);
        w.member("pinned", s->second.pinned);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    line(out);
}

// Every virtual list by its stack's path: its rows, the mounted window (first and end), the
// heights standing for the rows above and below it, and the row that holds its place.
void dump_lists(const RuntimeCore& rt) {
    std::vector<std::pair<std::string_view, const quarn::virtual_list::VirtualList*>> lists;
    for (const auto& [path, entry] : rt.scroll.virtual_lists)
        lists.emplace_back(path, &entry.list);
    std::sort(lists.begin(), lists.end());
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("lists");
    w.begin_array();
    for (const auto& [path, list] : lists) {
        w.begin_object();
        w.member("list", std::string(path));
        w.member("rows", static_cast<std::int64_t>(list->count()));
        w.member("first", static_cast<std::int64_t>(list->start));
        w.member("end", static_cast<std::int64_t>(list->end));
        w.member("above", static_cast<double>(list->window_top));
        w.member("below", static_cast<double>(list->below));
        w.key("anchor");
        if (list->anchor)
            w.string(list->anchor->key);
        else
            w.null();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    line(out);
}

// The wheel gesture under way: its number, whether a trackpad began it or it continues the one
// before, the axis it scrolls (0 vertical, 1 sideways, 2 not yet decided) and the element whose
// wheel handler took it.
void dump_wheel(const RuntimeCore& rt) {
    const auto& g = rt.scroll.wheel;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("wheel");
    w.begin_object();
    w.member("gesture", static_cast<std::int64_t>(g.gesture));
    w.member("trackpad", g.trackpad);
    w.member("continued", g.continued);
    w.member("axis", static_cast<std::int64_t>(g.axis));
    opt_string(w, "key", g.key);
    w.end_object();
    w.end_object();
    line(out);
}

void run_driver(Runtime& rt, const std::string& what) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.member("driver", what);
    if (what == "wake_need")
        w.member("result", static_cast<std::int64_t>(quarn::runtime::wake_need(rt.core())));
    else if (what == "needs_frame")
        w.member("result", quarn::runtime::needs_frame(rt.core()));
    else if (what == "tick_timers")
        w.member("result", quarn::runtime::tick_timers(rt.core()));
    else if (what == "request_wake")
        quarn::runtime::request_wake(rt.core(), true);
    else if (what == "flush_pending_wake")
        quarn::runtime::flush_pending_wake(rt.core());
    else
        bad("unknown driver call " + what);
    w.end_object();
    line(out);
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> png_dir, crop_key;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--png" && i + 1 < argc)
            png_dir = argv[++i];
        else if (std::string(argv[i]) == "--crop" && i + 1 < argc)
            crop_key = argv[++i];
        else
            bad(std::string("unknown argument ") + argv[i]);
    }
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto parsed = base::json::parse(input);
    if (!parsed)
        bad("input is not JSON: " + parsed.error().message);
    const Value& in = *parsed;
    if (!in.as_object())
        bad("input must be an object");
    const std::string fixture = text(in.find("fixture"), "fixture");
    if (fixture != "counter" && fixture != "overlay" && fixture != "list" && fixture != "focus_list" &&
        !probe::paint_fixture(fixture) && !probe::apply_fixture(fixture) &&
        !probe::flights_fixture(fixture) && !probe::cache_fixture(fixture) &&
        !probe::playground_fixture(fixture))
        bad("unknown fixture " + fixture);
    const Value* viewport = in.find("viewport");
    if (!viewport || !viewport->as_array() || viewport->as_array()->size() != 2)
        bad("viewport must be [width, height]");
    const double width = number(&(*viewport->as_array())[0], "viewport width");
    const double height = number(&(*viewport->as_array())[1], "viewport height");
    const double scale = in.find("scale") ? number(in.find("scale"), "scale") : 1.0;
    if (!(width > 0 && height > 0 && scale > 0 && width < 1e5 && height < 1e5 && scale < 16))
        bad("viewport and scale must be positive and reasonable");

    list_height = static_cast<float>(height);
    Runtime::View view = [](const ProbeState&, quarn::runtime::cx::Cx&) { return quarn::el::El{}; };
    focusable_rows = fixture == "focus_list";
    if (fixture == "list" || fixture == "focus_list")
        view = &list_view;
    else if (probe::apply_fixture(fixture))
        view = [fixture](const ProbeState& s, quarn::runtime::cx::Cx&) {
            return probe::apply_view(fixture, {s.label, s.rows, s.row_height, s.inserted});
        };
    else if (probe::cache_fixture(fixture))
        view = [](const ProbeState& s, quarn::runtime::cx::Cx&) { return probe::cache_view(s.label); };
    else if (probe::paint_fixture(fixture))
        view = [fixture](const ProbeState& s, quarn::runtime::cx::Cx&) {
            return probe::paint_view(fixture, s.label);
        };
    else if (probe::flights_fixture(fixture))
        view = [](const ProbeState& s, quarn::runtime::cx::Cx&) {
            return probe::flights_view(s.label, s.rows);
        };
    else if (probe::playground_fixture(fixture))
        view = [](const ProbeState&, quarn::runtime::cx::Cx&) { return probe::playground_view(); };
    // Flying text is measured and drawn: it takes the test fonts, the same on every machine.
    auto rt = probe::flights_fixture(fixture)
                  ? Runtime::with_text(
                        ProbeState{}, std::move(view), quarn::testing::fonts::standard_text_system(),
                        static_cast<float>(width), static_cast<float>(height), static_cast<float>(scale))
                  : Runtime::make(ProbeState{}, std::move(view), static_cast<float>(width),
                                  static_cast<float>(height), static_cast<float>(scale));
    RuntimeCore& core = rt->core();
    core.options.overlay = fixture == "overlay";
    if (probe::playground_fixture(fixture))
        probe::attach_playground(core);
    rt->set_tick_hook(&run_tick_requests);
    if (const Value* o = in.find("options")) {
        if (!o->as_object())
            bad("options must be an object");
        core.log_events = flag(*o, "log");
        core.options.reduced_motion = flag(*o, "reduced_motion");
        if (const Value* ts = o->find("time_scale"))
            core.time_scale = static_cast<float>(number(ts, "time_scale"));
    }
    core.on_step = &print_step;

    const Value* script = in.find("script");
    if (!script || !script->as_array())
        bad("script must be a list");
    for (const Value& entry : *script->as_array()) {
        const auto* o = entry.as_object();
        if (!o || o->size() != 1)
            bad("each script entry must be an object with one key");
        const auto& [key, v] = *o->begin();
        if (key == "frame") {
            const double dt = number(&v, "frame");
            if (!(dt >= 0 && dt <= 10))
                bad("frame must be from 0 to 10 seconds");
            rt->frame(dt);
        } else if (key == "split") {
            const auto* a = v.as_array();
            if (!a || a->size() != 2)
                bad("split must be [catch_up, dt]");
            const double c = number(&(*a)[0], "catch_up"), dt = number(&(*a)[1], "dt");
            if (!(c >= 0 && c <= 10 && dt >= 0 && dt <= 10))
                bad("split parts must be from 0 to 10 seconds");
            rt->frame_split(c, dt);
        } else if (key == "set") {
            const std::string label = text(v.find("label"), "set.label");
            rt->set_state([&](ProbeState& s) { s.label = label; });
        } else if (key == "rows") {
            const double n = number(&v, "rows");
            if (!(n >= 0 && n <= 1e6))
                bad("rows must be from 0 to 1000000");
            rt->set_state([&](ProbeState& s) { s.rows = static_cast<std::size_t>(n); });
        } else if (key == "inserted") {
            const double n = number(&v, "inserted");
            if (!(n >= 0 && n <= 1e6))
                bad("inserted must be from 0 to 1000000");
            rt->set_state([&](ProbeState& s) { s.inserted = static_cast<std::size_t>(n); });
        } else if (key == "row_height" || key == "estimate") {
            const double h = number(&v, key.c_str());
            if (!(h >= 1 && h <= 1e4))
                bad(key + " must be from 1 to 10000 points");
            rt->set_state([&](ProbeState& s) {
                (key == "row_height" ? s.row_height : s.estimate) = static_cast<float>(h);
            });
        } else if (key == "scroll") {
            const double y = number(&v, "scroll");
            if (!(y >= 0 && y <= 1e9))
                bad("scroll must be from 0 to 1e9");
            const auto id = core.key_ids.find("#0/scroll");
            if (id == core.key_ids.end())
                bad("scroll needs the list fixture, built");
            core.scroll.states[id->second].y = y;
            core.state_changed = true;
        } else if (key == "focus") {
            quarn::runtime::focus::set_focus(core, text(&v, "focus"), false);
        } else if (key == "tick") {
            if (!v.as_object())
                bad("tick must be an object");
            next_tick = v;
        } else if (key == "queue") {
            core.actions.push(parse_action(v));
        } else if (key == "wheel") {
            // {"point": [x, y], "delta": [dx, dy], "phase": 0 | 1 | 2, "precise": bool}
            const auto* pt = v.find("point") ? v.find("point")->as_array() : nullptr;
            const auto* d = v.find("delta") ? v.find("delta")->as_array() : nullptr;
            if (!pt || pt->size() != 2 || !d || d->size() != 2)
                bad("wheel needs point [x, y] and delta [dx, dy]");
            quarn::runtime::scroll::WheelEvent e;
            e.point = {static_cast<float>(number(&(*pt)[0], "wheel x")),
                       static_cast<float>(number(&(*pt)[1], "wheel y"))};
            e.delta = {static_cast<float>(number(&(*d)[0], "wheel dx")),
                       static_cast<float>(number(&(*d)[1], "wheel dy"))};
            if (const Value* phase = v.find("phase")) {
                const double p = number(phase, "wheel phase");
                if (!(p == 0 || p == 1 || p == 2))
                    bad("wheel phase must be 0, 1 or 2");
                e.phase = static_cast<std::uint8_t>(p);
            }
            e.precise = flag(v, "precise");
            quarn::runtime::scroll::wheel(core, e);
        } else if (key == "fling") {
            const auto* a = v.as_array();
            if (!a || a->size() != 4)
                bad("fling must be [x, y, vx, vy]");
            quarn::runtime::scroll::on_fling(core, static_cast<float>(number(&(*a)[0], "fling x")),
                                             static_cast<float>(number(&(*a)[1], "fling y")),
                                             static_cast<float>(number(&(*a)[2], "fling vx")),
                                             static_cast<float>(number(&(*a)[3], "fling vy")));
        } else if (key == "pointer") {
            const auto* a = v.as_array();
            if (!a || a->size() != 2)
                bad("pointer must be [x, y]");
            core.pointer.x = static_cast<float>(number(&(*a)[0], "pointer x"));
            core.pointer.y = static_cast<float>(number(&(*a)[1], "pointer y"));
            core.pointer.inside = true;
        } else if (key == "rendered") {
            probe::play_rendered(core);
        } else if (key == "png") {
            const std::string name = text(&v, "png");
            if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
                bad("png must be a plain file name");
            if (png_dir)
                if (const auto why = probe::write_png(core, *png_dir, name, crop_key))
                    bad(*why);
        } else if (key == "driver") {
            run_driver(*rt, text(&v, "driver"));
        } else if (key == "dump") {
            if (!v.as_array())
                bad("dump must be a list of sections");
            for (const Value& section : *v.as_array()) {
                const std::string name = text(&section, "dump section");
                if (name == "records")
                    dump_records(core);
                else if (name == "log")
                    dump_log(core);
                else if (name == "actions")
                    dump_actions(core);
                else if (name == "nodes")
                    dump_nodes(core);
                else if (name == "build")
                    dump_build(core);
                else if (name == "targets")
                    dump_targets(core);
                else if (name == "reads")
                    dump_reads(core);
                else if (name == "focus")
                    dump_focus(core);
                else if (name == "scroll")
                    dump_scroll(core);
                else if (name == "lists")
                    dump_lists(core);
                else if (name == "wheel")
                    dump_wheel(core);
                else if (probe::dump_paint(core, name) || probe::dump_apply(core, name) ||
                         probe::dump_flights(core, name) || probe::dump_playground(core, name))
                    continue;
                else if (name == "cache")
                    probe::dump_cache(core);
                else
                    bad("unknown dump section " + name);
            }
        } else {
            bad("unknown script entry " + key);
        }
    }
    return 0;
}
