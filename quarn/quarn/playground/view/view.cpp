/*
 * Builds the playground's element tree anew for each frame. list::view syncs the filter, picks one
 * theme for the chrome and one for the stage, and bundles both in a Frame; the result is the
 * program's own view, with a bar if asked for, or navigator, stage and side column with drag
 * handles over the borders. Buttons mostly queue requests on the Tx, while the filter field and
 * the handles write to the Playground directly. Handlers and late-built rows keep a raw pointer to
 * it, so it must stay in place while the tree is in use.
 */
#include "quarn/quarn/playground/view/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/tok.hpp"
#include "quarn/quarn/el/virtual_rows.hpp"
#include "quarn/quarn/growth/growth.hpp"
#include "quarn/quarn/playground/model/nav.hpp"
#include "quarn/quarn/playground/model/tree.hpp"

namespace quarn::playground {

using quarn::playground_controls::Controls;
using quarn::playground_controls::FocusArea;
using quarn::runtime::cx::StateRef;

namespace {

using color::Color;
using el::Dimension;
using layout::AlignItems;
using layout::JustifyContent;

// Keeps a key and its meaning on one line when the hint wraps.
constexpr std::string_view NBSP = "\u00a0";
// A no-break space before the dot and a plain one after it, so a hint breaks after a dot and a
// line doesn't start with one.
constexpr std::string_view HINT_JOIN = "\u00a0\u00b7 ";
constexpr std::string_view EDGE_TIP = "Drag to resize; double-click for the default width";

// The chrome's handlers act on the playground they were built for, whatever state the
// window's handlers run against.
template <class Sig, class Body>
class Free;
// Matching on R(A...) takes the signature apart, so one class serves click, drag and edit handlers
// with their different arguments and results.
template <class Body, class R, class... A>
class Free<R(A...), Body> final : public el::Handler<R(A...)> {
  public:
    explicit Free(Body body) : body_(std::move(body)) {}
    // The handler state is dropped on purpose; the body works from its captures. `call` is const,
    // so a body can't change what it captured by value, only what a captured pointer leads to.
    R call(const el::HandlerState&, A... args) const override { return body_(std::forward<A>(args)...); }

  private:
    Body body_;
};
// Callers name just the signature and the body's type is deduced, which is why Sig comes first.
template <class Sig, class Body>
el::HandlerFn<Sig> free_handler(Body body) {
    return el::HandlerFn<Sig>::adopt(new Free<Sig, std::decay_t<Body>>(std::move(body)));
}

el::HandlerFn<el::ClickSig> queues(Request r) {
    // The request is fixed when the tree is built and encoded at the click, so a click sends what
    // the frame showed, even if the playground has changed since.
    return free_handler<el::ClickSig>([r = std::move(r)](el_tx::Tx& tx) { tx.push_request(to_wire(r)); });
}

// The icons here draw in currentColor, so the element that shows one decides its colour, and the
// same chevron serves header rows and the size button.
const text::icon::Icon CHEVRON_DOWN{"playground-chevron-down",
                                    R"(<path d="M5 6.75L8 9.75L11 6.75" fill="none" stroke="currentColor" )"
                                    R"(stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)",
                                    16, 16};
const text::icon::Icon CHEVRON_RIGHT{"playground-chevron-right",
                                     R"(<path d="M6.75 5L9.75 8L6.75 11" fill="none" stroke="currentColor" )"
                                     R"(stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)",
                                     16, 16};
const text::icon::Icon CHEVRON_LEFT{"playground-chevron-left",
                                    R"(<path d="M9.5 4L5.5 8L9.5 12" fill="none" stroke="currentColor" )"
                                    R"(stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)",
                                    16, 16};
const text::icon::Icon MOTION{
    "playground-motion",
    R"(<circle cx="10" cy="8" r="3.25" fill="none" stroke="currentColor" stroke-width="1.5"/>)"
    R"(<path d="M1.75 5.5H4.5M1.25 8H4M1.75 10.5H4.5" fill="none" stroke="currentColor" stroke-width="1.5" )"
    R"(stroke-linecap="round"/>)",
    16, 16};
const text::icon::Icon SUN{
    "playground-sun",
    R"(<circle cx="8" cy="8" r="2.75" fill="none" stroke="currentColor" stroke-width="1.5"/>)"
    R"(<path d="M8 1.75V3M8 13V14.25M1.75 8H3M13 8H14.25M3.6 3.6L4.45 4.45M11.55 11.55L12.4 12.4)"
    R"(M3.6 12.4L4.45 11.55M11.55 4.45L12.4 3.6" fill="none" stroke="currentColor" stroke-width="1.5" )"
    R"(stroke-linecap="round"/>)",
    16, 16};
const text::icon::Icon MOON{
    "playground-moon",
    R"(<path d="M13.25 9.5A5.5 5.5 0 0 1 6.5 2.75A5.5 5.5 0 1 0 13.25 9.5Z" fill="none" )"
    R"(stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/>)",
    16, 16};
// On a grid of 12, not 16: squares of 4 at 1 and 7 leave a margin of 1 and a gap of 2, matching
// the size of 12 it is shown at.
const text::icon::Icon GRID{"playground-grid",
                            R"(<rect x="1" y="1" width="4" height="4" rx="1" fill="currentColor"/>)"
                            R"(<rect x="7" y="1" width="4" height="4" rx="1" fill="currentColor"/>)"
                            R"(<rect x="1" y="7" width="4" height="4" rx="1" fill="currentColor"/>)"
                            R"(<rect x="7" y="7" width="4" height="4" rx="1" fill="currentColor"/>)",
                            12, 12};

el::TextStyle style(float size, float weight) {
    el::TextStyle s;
    s.size = size;
    s.weight = weight;
    return s;
}
const el::TextStyle LABEL = style(12, 500);
const el::TextStyle CAPTION = style(11.5f, 600);
const el::TextStyle TITLE = style(13, 600);
const el::TextStyle BODY = style(13, 400);

Color with_alpha(Color c, float a) {
    c.a = a;
    return c;
}
// 45 % of the way from token 4 to token 0, alpha included. A channel at 0.8 over a background of 0
// becomes 0.8 − 0.36 = 0.44.
Color muted(const Tokens& t) {
    const Color& a = t[4];
    const Color& b = t[0];
    return {a.r + (b.r - a.r) * 0.45f, a.g + (b.g - a.g) * 0.45f, a.b + (b.b - a.b) * 0.45f,
            a.a + (b.a - a.a) * 0.45f};
}
Color rgba(const accent::Colour& c) { return {c[0], c[1], c[2], c[3]}; }

el::El label_text(std::string_view s, const el::TextStyle& st, Color c) {
    // One line, cut short if needed, because the rows and buttons that hold these labels have
    // fixed heights.
    return el::text(s).font(st).color(c).single_line().truncate();
}

// A whole number of points as it is, anything else with its decimals.
std::string points(float v) {
    // 300 prints as "300" and 320.5 as "320.5". The bound of 1e9 sends huge values to %g, whose
    // short form fits the buffer.
    char buf[32];
    if (v == std::round(v) && std::fabs(v) < 1e9f)
        std::snprintf(buf, sizeof buf, "%.0f", double(v));
    else
        std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, so a replacement that contains `from` isn't
    // replaced again. `from` must not be empty: it would match everywhere and the loop would not
    // end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const std::string& part : parts) {
        // Empty parts are dropped together with their separator, so callers can pass "" for
        // something they don't have: {"", "Ctrl+P"} gives just "Ctrl+P".
        if (part.empty())
            continue;
        if (!out.empty())
            out += sep;
        out += part;
    }
    return out;
}

// What the frame shares between the chrome's parts.
struct Frame {
    // Most members refer to list::view's arguments or to the themes, so a Frame is for use during
    // that call. Rows built later get a RowLook instead.
    Playground& p;
    StateRef app;
    const list::AppView& app_view;
    runtime::cx::Cx& cx;
    float w = 0, h = 0;
    const Tokens& chrome;
    const Tokens& stage;
    // These two differ when the stage's appearance was set by hand: the chrome keeps following the
    // application while the stage takes its own.
    bool app_dark = false;
    bool stage_dark = false;

    Color context_selection(float alpha) const {
        // The accent is picked by the context's appearance, entry 1 for dark and 0 for light, and
        // its own alpha is replaced by the one asked for.
        const accent::Colour& s = cx.accent[cx.dark ? 1 : 0];
        return {s[0], s[1], s[2], alpha};
    }
    // A selected row's background: the context's selection while the navigator has the keys.
    Color selection() const {
        // When the keys are elsewhere the row stays marked, but in a neutral tone, so the accent
        // shows where the keys go.
        if (p.focus_area == FocusArea::List)
            return context_selection(0.2f);
        return app_dark ? chrome[7] : chrome[6];
    }
    Color focus_ring() const { return rgba(cx.accent[cx.dark ? 3 : 2]); }
    // Runs `build` with a child context that carries the stage's look.
    template <class F>
    el::El in_child(F build) const {
        // A context of its own, so the stage's appearance and reduced motion don't reach the
        // chrome built around it.
        runtime::cx::Cx child = cx.child();
        child.dark = stage_dark;
        // Only ever switched on: a context that already reduces motion keeps doing so when the
        // playground's setting is off.
        if (p.reduce_motion)
            child.reduced_motion = true;
        el::El e = build(child);
        // Merged after the build, once the child holds what the content left in it; without this
        // the frame's context would lose that.
        cx.merge_child(std::move(child));
        return e;
    }
};

Owned* story_state(Playground& p) {
    if (!p.live_with_state())
        return nullptr;
    // The states are kept per story and scenes come first in the entries, so the scene count is
    // taken off: with four scenes, entry 5 uses slot 1.
    return &*p.story_states[p.model.selected - p.model.scene_count];
}

// ---- stage ----

el::El stage_content(const Frame& f) {
    Playground& p = f.p;
    // A loaded scene comes first and is drawn by the program's own view, but on the scene's state
    // and not the window's.
    if (p.scene)
        return f.in_child([&](runtime::cx::Cx& c) { return f.app_view(p.scene->state.ref, c); });
    if (Owned* s = story_state(p)) {
        LiveStory& story = *p.story(p.model.selected)->live;
        return f.in_child([&](runtime::cx::Cx& c) { return story.view(*s, c); });
    }
    // Static pages have no state of their own, so they get the application's. An entry that fits
    // none of the three cases falls through to the message below.
    if (const live::Story* s = p.story(p.model.selected); s && !s->live && s->page)
        return f.in_child([&](runtime::cx::Cx& c) { return s->page(f.app, c); });
    return el::col()
        .width(Dimension::percent(1))
        .height(Dimension::percent(1))
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center)
        .child(el::text("Add scenes to AppSpec::scenes, or stories to the playground")
                   .font(BODY)
                   .color(f.stage[4]));
}

el::El stage_frame(const Frame& f, float stage_w) {
    Playground& p = f.p;
    const StageKind kind = p.stage_kind();
    // Empty unless the selection is a live story with a state that asks for a size; it then takes
    // precedence over the size picked in the menu.
    std::optional<std::pair<float, float>> own;
    if (Owned* s = story_state(p))
        own = p.story(p.model.selected)->live->stage_size(*s);
    // Stage sizes are numbered from 1. Both 0 and a number past the list count as the whole
    // window, which keeps the index below in range.
    const bool chosen = p.stage_size > 0 && p.stage_size <= p.stage_sizes.size();
    float sw = stage_w, sh = f.h;
    // A whole-window stage ignores both sizes and keeps the column's width and the frame's height.
    if (kind != StageKind::Whole) {
        if (own) {
            sw = own->first;
            sh = own->second;
        } else if (chosen) {
            sw = p.stage_sizes[p.stage_size - 1].width;
            sh = p.stage_sizes[p.stage_size - 1].height;
        }
    }
    el::El content = stage_content(f);
    el::El stage;
    // The load count is part of the key, so a stage from a load with another count isn't matched
    // by key with this one.
    const std::string key = "playground-stage-" + std::to_string(p.load_count);
    // The content gets a width but no height, so it can grow taller than the stage and scroll. Its
    // width leaves 24 on either side: 300 − 48 is 252, and below 48 it stays at 0.
    if (kind == StageKind::ScrollingMargins) {
        stage = el::col()
                    .key(key)
                    .width(sw)
                    .height(sh)
                    .overflow(layout::Overflow::Hidden, layout::Overflow::Scroll)
                    .scroll_y(false)
                    .child(el::col()
                               .key("playground-margin")
                               .padding(24)
                               .child(std::move(content).width(std::max(sw - 48, 0.0f))));
    } else {
        stage = el::row().key(key).width(sw).height(sh).child(std::move(content).width(sw).height(sh));
    }
    // The mark tells the two sizes apart: dashed for a size the story asks for, a plain outline
    // for one from the menu. A stage that fills the column has no edge to show.
    if (kind != StageKind::Whole) {
        if (own)
            stage = std::move(stage).border(with_alpha(f.chrome[4], 0.35f), 1).border_dash(4, 3);
        else if (chosen)
            stage = std::move(stage).outline(f.stage[5], 1, 0);
    }
    // The frame takes the whole column in the stage's background and centres the stage in it. A
    // stage larger than the column is clipped here, so it doesn't run over the navigator or the
    // side column.
    el::El frame = el::col()
                       .width(stage_w)
                       .height(f.h)
                       .fill(f.stage[0])
                       .align_items(AlignItems::Center)
                       .justify(JustifyContent::Center)
                       .clip_rounded(0)
                       .child(std::move(stage));
    // Added after the stage and pinned to the frame's edges, so showing the ring doesn't shift or
    // shrink the content.
    if (p.focus_area == FocusArea::Stage)
        frame = std::move(frame).child(
            el::el().key("playground-stage-ring").pin(0, 0, 0, 0).border(f.focus_ring(), 2));
    return frame;
}

// ---- side column ----

const PlaygroundSpec::SideEntry* side_entry(const Playground& p) {
    // The first match wins. The pointer leads into p.sides, so it is good only until that list
    // changes.
    for (const auto& [at, side] : p.sides)
        if (at == p.model.selected)
            return &side;
    return nullptr;
}

// The selected entry's controls and whether they take keys; none without any.
std::optional<std::pair<el::El, bool>> controls(const Frame& f) {
    Playground& p = f.p;
    // Tells the controls whether they hold the focus by the prefix that side_column puts on their
    // slot's key; the two must be changed together.
    const bool focused = p.focused_key && p.focused_key->starts_with("playground-slot-");
    if (p.scene) {
        // A scene's controls come from the spec, looked up by the selected index, and get the
        // scene's state as well as the application's.
        const PlaygroundSpec::SideEntry* side = side_entry(p);
        if (!side || !side->controls)
            return std::nullopt;
        el::El e = f.in_child(
            [&](runtime::cx::Cx& c) { return side->controls(p.scene->state.ref, f.app, focused, c); });
        return std::pair{std::move(e), side->kind == SideKind::WithFocus};
    }
    if (Owned* s = story_state(p)) {
        LiveStory& story = *p.story(p.model.selected)->live;
        std::optional<el::El> e;
        // Done by hand because a story may return no controls, while in_child has to return an
        // element. The child is merged before that check, so what it gathered is kept either way.
        runtime::cx::Cx child = f.cx.child();
        child.dark = f.stage_dark;
        e = story.controls(*s, focused, child);
        f.cx.merge_child(std::move(child));
        if (!e)
            return std::nullopt;
        return std::pair{std::move(*e), story.controls_take_keys()};
    }
    return std::nullopt;
}

el::El list_box() { return el::col().width(Dimension::percent(1)).padding(4).gap(2).radius(12); }

// A trigger's or variant's button: a key cap, then what the key does.
el::El button_row(std::string key, const Tokens& t, Color highlight) {
    return el::row()
        .key(key)
        .width(Dimension::percent(1))
        .height(28)
        .padding(4, 4, 0, 0)
        .gap(8)
        .align_items(AlignItems::Center)
        .radius(8)
        .press_color(t[11])
        .focusable(true)
        .focus_highlight(highlight);
}

el::El side_column(const Frame& f, float side_w) {
    Playground& p = f.p;
    const Tokens& t = f.chrome;
    const std::size_t sel = p.model.selected;
    el::El side = el::col().key("playground-side").width(side_w).height(f.h).padding(12).gap(12);
    // With no entries the selection points at nothing. The title, controls and variants are then
    // skipped, and the column still shows its hint.
    const bool valid = sel < p.model.entries.size();
    if (valid) {
        // Splits at the last slash: "Review/Cards/Front" is titled "Review › Cards" with "Front"
        // below it.
        const auto [group, leaf] = p.model.entry_path(sel);
        side =
            std::move(side).child(el::col()
                                      .key("playground-title")
                                      .padding(4, 4, 0, 0)
                                      .gap(2)
                                      .child(label_text(replace_all(group, "/", " \u203a "), CAPTION, t[4]))
                                      .child(label_text(leaf, TITLE, t[3])));
    }
    // Remembered for the hint at the bottom, which offers Tab when there is something here to
    // reach.
    bool has_controls = false;
    if (valid)
        if (auto c = controls(f)) {
            has_controls = true;
            // The key holds the entry's index, so two stories' slots differ, and its prefix is
            // what `controls` looks for to learn that the slot is focused.
            el::El slot = el::col()
                              .key("playground-slot-" + std::to_string(sel))
                              .width(Dimension::percent(1))
                              .child(std::move(c->first));
            // Controls that take no keys leave the slot out of the focus order.
            if (c->second)
                slot = std::move(slot).focusable(true).no_focus_ring();
            side = std::move(side).child(std::move(slot));
        }
    // The choice is read by the same index as the entry, so variant_choice must be as long as the
    // entries.
    if (valid && !p.model.entries[sel].variants.empty())
        side = std::move(side).child(
            list_box()
                .key("playground-variants")
                .fill(t[1])
                .outline(t[2], 1, 0)
                .children(list::variant_buttons(p.model.entries[sel].variants, p.model.variant_choice[sel],
                                                f.app_dark, f.context_selection(0.2f), t)));
    if (const std::vector<Trigger> triggers = nav::triggers(p.model); !triggers.empty())
        side = std::move(side).child(
            list_box()
                .key("playground-triggers")
                .fill(t[1])
                .outline(t[2], 1, 0)
                .children(list::trigger_buttons(triggers, f.context_selection(0.2f), t)));
    const std::string hint = view::hint(p, p.focus_area, has_controls);
    // The spacer takes up the free height and so pushes the hint to the column's bottom.
    return std::move(side)
        .child(el::spacer())
        .child(el::text(hint).key("playground-hint").font(CAPTION).color(t[4]).padding(4, 4, 0, 0).wrap());
}

// ---- navigator ----

std::string header_label(const std::string& path) {
    // Shows the last part alone, as the indentation already tells the parents: "Review/Cards"
    // reads "Cards", and a path without a slash stays whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t header_count(const Playground& p, const std::string& path) {
    std::size_t n = 0;
    for (const std::size_t i : p.model.display) {
        const std::string group = p.model.entry_path(i).first;
        // Counts the group itself and those nested in it. The slash test keeps a longer name
        // apart: "Review" counts "Review/Cards" but not "Reviews".
        const bool under = group == path || (group.size() > path.size() && group.starts_with(path) &&
                                             group[path.size()] == '/');
        if (under && p.model.passes_filter(i))
            ++n;
    }
    return n;
}

bool entry_has_triggers(const Playground& p, std::size_t n) {
    // Scenes list their triggers in the model, while a live story is asked for them; a static page
    // has neither and gives false.
    if (p.is_scene(n))
        return !p.model.entries[n].triggers.empty();
    const live::Story* s = p.story(n);
    return s && s->live && !s->live->triggers().empty();
}

// What a navigator row reads: the rows are built as the list scrolls to them, after the
// frame's view has returned.
struct RowLook {
    // A pointer, since the row reads the model as it stands when it is built. The colours below
    // are copies, because the Frame they came from is gone by then.
    const Playground* p = nullptr;
    Tokens chrome;
    Color selection;
};

el::El header_row(const RowLook& look, const tree::Row& r, bool first) {
    const Playground& p = *look.p;
    const Tokens& t = look.chrome;
    const bool collapsed = tree::is_collapsed(p.model, r.path);
    const bool focused = p.model.focused_header == r.path;
    const std::string name = header_label(r.path);
    // Made from the entry and the depth, so nested headers that begin at the same entry still get
    // different keys.
    const std::string key = tree::Row::header_key(r.entry, r.depth);
    const Color m = muted(t);
    el::El row = el::row()
                     .key(key)
                     .width(Dimension::percent(1))
                     .height(24)
                     .padding(float(r.depth) * 12 + 8, 8, 0, 0)
                     .align_items(AlignItems::Center)
                     .radius(8)
                     .role("button")
                     .label((collapsed ? "Show " : "Hide ") + name)
                     .on_click(free_handler<el::ClickSig>([path = r.path](el_tx::Tx& tx) {
                         tx.push_request(to_wire(request::FocusHeader{path}));
                         tx.push_request(to_wire(request::ToggleGroup{path, GroupToggle::Toggle}));
                     }));
    // The hover colour equals the fill, so a focused header doesn't change under the pointer.
    row = focused ? std::move(row).fill(look.selection).hover_color(look.selection)
                  : std::move(row).hover_color(t[10]);
    row = std::move(row)
              .child(el::row()
                         .width(12)
                         .height(24)
                         .align_items(AlignItems::Center)
                         .justify(JustifyContent::Center)
                         .child(el::icon(collapsed ? CHEVRON_RIGHT : CHEVRON_DOWN, 12).color(m)))
              .child(label_text(name, CAPTION, r.depth == 0 || focused ? t[3] : t[4]))
              .child(el::spacer())
              .child(el::text(std::to_string(header_count(p, r.path)))
                         .key(replace_all(key, "playground-group-", "playground-count-"))
                         .font(LABEL)
                         .color(m)
                         .margin(6, 0, 0, 0));
    // The space above a group, more above a top-level one.
    const float top = first ? 2 : r.depth == 0 ? 10 : 4;
    // The height is 24 plus the spacing: 28 for the first header, 36 for a later top-level one and
    // 30 for a nested one.
    return el::col().width(Dimension::percent(1)).padding(0, 0, top, 2).child(std::move(row));
}

el::El entry_row(const RowLook& look, const tree::Row& r) {
    const Playground& p = *look.p;
    const Tokens& t = look.chrome;
    const std::size_t n = r.entry;
    const bool selected = n == p.model.selected;
    const std::string leaf = p.model.entry_path(n).second;
    el::El row = el::row()
                     .key("playground-item-" + std::to_string(n))
                     .width(Dimension::percent(1))
                     .height(28)
                     .padding(float(r.depth) * 12 + 8, 8, 0, 0)
                     .align_items(AlignItems::Center)
                     .radius(8)
                     .role("button")
                     .label(leaf)
                     .on_click(queues(request::Select{n}));
    // One row at a time looks selected: while a header has the navigator's focus, the selected
    // entry loses its fill but keeps its stronger text colour.
    row = selected && !p.model.focused_header
              ? std::move(row).fill(look.selection).hover_color(look.selection)
              : std::move(row).hover_color(t[10]);
    row = std::move(row).child(label_text(leaf, BODY, selected ? t[3] : t[4]));
    // The icon marks entries that have something to trigger, so they can be told apart without
    // opening them.
    if (entry_has_triggers(p, n))
        row = std::move(row)
                  .child(el::spacer())
                  .child(el::icon(MOTION, 12)
                             .key("playground-motion-" + std::to_string(n))
                             .margin(6, 0, 0, 0)
                             .color(muted(t)));
    return row;
}

// A header's row sits in a box that spaces it from the rows above; the list keys the box.
std::string row_key(const tree::Row& r) {
    // The box needs a key unlike that of the row inside it, so "playground-group-2-1" becomes
    // "playground-header-2-1". Entry rows have no box, and the key is the row's own.
    return r.header ? replace_all(tree::Row::header_key(r.entry, r.depth), "-group-", "-header-")
                    : "playground-item-" + std::to_string(r.entry);
}

// The navigator's rows as a virtual list: only those near the list's viewport are built.
el::El rows_column(const Frame& f) {
    el::El rows = el::col().key("playground-rows").width(Dimension::percent(1));
    // Shared by the two callbacks below, which outlive this function, so they keep to the same
    // rows even if the model changes before one is built.
    auto visible = std::make_shared<const std::vector<tree::Row>>(tree::rows(f.p.model));
    // An empty display list means there are no stories at all; otherwise the filter has hidden
    // them.
    if (visible->empty())
        return std::move(rows).child(el::text(f.p.model.display.empty() ? "No stories" : "No matches")
                                         .font(BODY)
                                         .color(f.chrome[4])
                                         .padding(8, 8, 4, 0));
    // The selection colour is worked out now, because it depends on the Frame's context and focus.
    auto look = std::make_shared<const RowLook>(RowLook{&f.p, f.chrome, f.selection()});
    growth::GrowthSpec still;
    still.enabled = false;
    el::VirtualRows source;
    source.count = visible->size();
    source.key = [visible](std::size_t i) { return row_key((*visible)[i]); };
    source.build = [visible, look](std::size_t i) {
        const tree::Row& r = (*visible)[i];
        return r.header ? header_row(*look, r, i == 0) : entry_row(*look, r);
    };
    return std::move(rows).growth(still).virtual_rows(std::move(source), 28);
}

el::El stage_size_button(const Frame& f) {
    const Playground& p = f.p;
    const Tokens& t = f.chrome;
    const bool chosen = p.stage_size > 0 && p.stage_size <= p.stage_sizes.size();
    popup_menu::PopupMenu menu;
    // The ids are the numbers that SetStageSize takes: "0" for the window, then each size's index
    // plus one, the numbering p.stage_size uses.
    menu.item("0", "Window");
    for (std::size_t i = 0; i < p.stage_sizes.size(); ++i) {
        const StageSize& s = p.stage_sizes[i];
        menu.item(std::to_string(i + 1), s.label + "  " + points(s.width) + "\u00d7" + points(s.height));
    }
    menu.selected = std::to_string(p.stage_size);
    return el::row()
        .key("playground-size")
        .height(24)
        .padding(8, 4, 0, 0)
        .gap(2)
        .align_items(AlignItems::Center)
        .radius(6)
        .role("button")
        .label("Stage size")
        .on_click(free_handler<el::ClickSig>([menu = std::move(menu)](el_tx::Tx& tx) {
            // The menu is captured ready-made, so it shows the sizes and the mark as they were
            // when the button was built. It finds the button by key, which must match the one
            // above.
            tx.popup_menu(menu, popup_menu::PopupAnchor::from("playground-size"),
                          [](const el::HandlerState&, std::optional<std::string_view> id, el_tx::Tx& tx) {
                              if (!id)
                                  return;
                              // The ids were made above from plain digits, so they are read
                              // without checks: "12" gives 1 and then 1 · 10 + 2. No id means
                              // nothing was picked, and nothing is queued.
                              std::uint32_t n = 0;
                              for (const char c : *id)
                                  n = n * 10 + std::uint32_t(c - '0');
                              tx.push_request(to_wire(request::SetStageSize{n}));
                          });
        }))
        .child(label_text(chosen ? p.stage_sizes[p.stage_size - 1].label : "Window", LABEL, t[3]))
        .child(el::icon(CHEVRON_DOWN, 16).color(t[4]));
}

el::El navigator(const Frame& f, float nav_w) {
    Playground& p = f.p;
    const Tokens& t = f.chrome;
    el::El nav = el::col().width(nav_w).height(f.h);
    // The strip added here takes 28 from the column, which the list's height below has to allow
    // for.
    const bool inset = f.cx.chrome_inset > 0;
    if (inset)
        // The title bar's strip: dragging it moves the window, as the title bar would.
        nav = std::move(nav).child(el::row().width(nav_w).height(28).window_drag(true));
    nav = std::move(nav).child(
        el::row()
            .width(nav_w)
            .height(38)
            .padding(8, 0, 0, 0)
            .align_items(AlignItems::Center)
            .child(el::row()
                       .key("playground-back")
                       .height(24)
                       .padding(4, 8, 0, 0)
                       .gap(2)
                       .align_items(AlignItems::Center)
                       .radius(6)
                       .role("button")
                       .label("Back to the app")
                       .on_click(free_handler<el::ClickSig>([](el_tx::Tx& tx) { tx.close_playground(); }))
                       .child(el::icon(CHEVRON_LEFT, 16).color(t[4]))
                       .child(el::text("Back").font(LABEL).color(t[3]))));
    // The field edits p.filter in place through the pointer bound here. No request is queued for
    // it; the next frame's sync_filter carries the text into the model.
    el::El input = el::text_input(p.filter, LABEL)
                       .key("playground-filter")
                       .single_line()
                       .placeholder("Filter", muted(t))
                       .flex(1, 1, Dimension::points(0))
                       .min_width(Dimension::points(0))
                       .label("Filter stories")
                       .bind_input_state(free_handler<el::EditSig>([pp = &p]() { return &pp->filter; }));
    input.input->text_color = t[3];
    input.input->selection_color = with_alpha(t[3], 0.2f);
    nav = std::move(nav).child(el::row()
                                   .width(nav_w)
                                   .height(32)
                                   .padding(8, 8, 0, 8)
                                   .child(el::row()
                                              .width(Dimension::percent(1))
                                              .height(24)
                                              .padding(8, 8, 0, 0)
                                              .align_items(AlignItems::Center)
                                              .radius(8)
                                              .outline(t[2], 1, 0)
                                              .child(std::move(input))));
    el::El rows = rows_column(f);
    // 76 is the back row and the control row at 38 each, and 32 is the filter. A height of 640
    // leaves 532 for the list, or 504 with the strip; a very low window gives 0, not a negative
    // height.
    const float list_h = std::max(f.h - 76 - 32 - (inset ? 28.0f : 0.0f), 0.0f);
    nav = std::move(nav).child(el::col()
                                   .key("playground-list")
                                   .width(nav_w)
                                   .height(list_h)
                                   .padding(8, 8, 0, 8)
                                   .scroll_y(false)
                                   .child(std::move(rows)));
    // Both requests name the value wanted, not a toggle, so two clicks on the same frame ask for
    // the same thing.
    const Request motion = request::SetReduceMotion{!p.reduce_motion};
    const Request dark = request::SetDark{!f.stage_dark};
    el::El controls = el::row()
                          .key("playground-stage-controls")
                          .width(nav_w)
                          .height(38)
                          .padding(8, 8, 0, 0)
                          .gap(2)
                          .align_items(AlignItems::Center);
    // Without sizes to offer, the button is left out and the spacer keeps the others at the right.
    if (!p.stage_sizes.empty())
        controls = std::move(controls).child(stage_size_button(f));
    controls = std::move(controls)
                   .child(el::spacer())
                   .child(view::icon_button(t, "playground-reduce-motion", MOTION, "Reduce Motion",
                                            p.reduce_motion, f.app_dark, motion))
                   .child(view::icon_button(t, "playground-theme", f.stage_dark ? MOON : SUN,
                                            f.stage_dark ? "Dark appearance" : "Light appearance", false,
                                            f.app_dark, dark));
    return std::move(nav).child(std::move(controls));
}

// ---- edges ----

enum class Edge { Sidebar, Side };

void drag_edge(Playground& p, Edge edge, float w, el::DragRecord& d, el_tx::Tx& tx) {
    Controls& c = p.controls;
    // The widths as shown in a window this wide. The stored ones may be larger than fits.
    const playground_controls::widths::Pair fit =
        playground_controls::widths::clamp_pair(c.sidebar_width, c.side_width, w);
    float& width = edge == Edge::Sidebar ? c.sidebar_width : c.side_width;
    // The width is changed directly and not through a request, so the Tx has to be told.
    tx.changed = true;
    if (d.phase == el::DragPhase::Start) {
        // Starting from the width on screen keeps the edge under the pointer; a stored width that
        // doesn't fit would make it jump at the first move.
        d.value = edge == Edge::Sidebar ? fit.sidebar : fit.side;
    } else if (d.phase == el::DragPhase::Move) {
        const float dx = d.offset.x;
        if (edge == Edge::Sidebar) {
            const float m = std::clamp(w - fit.side - 200 - 2, 150.0f, 520.0f);
            // The offset counts from the start of the drag, so it is added to the start width, not
            // to the last one.
            width = std::round(std::min(std::max(d.value + dx, 150.0f), m));
        } else {
            // As for the sidebar, with limits of 180 and 560: 1200 − 520 − 202 leaves 478.
            const float m = std::clamp(w - fit.sidebar - 200 - 2, 180.0f, 560.0f);
            // Subtracted, because this column grows as its edge moves left.
            width = std::round(std::min(std::max(d.value - dx, 180.0f), m));
        }
    } else if (d.cancelled) {
        // Back to the width shown when the drag began. Nothing was saved on the way, so the
        // preferences need no undoing.
        width = d.value;
    } else {
        // Saving waits for the end, so a drag stores its widths once and not at every move.
        c.save_widths();
    }
}

el::El edge(Playground& p, Edge which, float left, float w, float h) {
    const float reset = which == Edge::Sidebar ? widths::SIDEBAR_DEFAULT : widths::SIDE_DEFAULT;
    // Pinned by its left and top alone, so it lies over the row without taking width from the
    // columns. It is 7 wide to give the pointer more to catch than the line of 1 beneath it.
    return el::el()
        .key(which == Edge::Sidebar ? "playground-sidebar-edge" : "playground-side-edge")
        .pin(left, 0, std::nullopt, std::nullopt)
        .width(7)
        .height(h)
        .cursor(cursor::Cursor::of(cursor::Cursor::ResizeLeftRight))
        .tooltip(EDGE_TIP)
        .on_drag(free_handler<el::DragSig>(
            [pp = &p, which, w](el::DragRecord& d, el_tx::Tx& tx) { drag_edge(*pp, which, w, d, tx); }))
        .on_double_click(free_handler<el::ClickSig>([pp = &p, which, reset](el_tx::Tx& tx) {
            Controls& c = pp->controls;
            (which == Edge::Sidebar ? c.sidebar_width : c.side_width) = reset;
            // The default is stored without a check against the window, since view fits the widths
            // each time it draws.
            tx.changed = true;
            c.save_widths();
        }));
}

// ---- closed ----

el::El closed(const Frame& f) {
    Playground& p = f.p;
    // Drawn with the frame's own context and the application's state: a closed playground puts
    // none of the stage's settings on the program.
    el::El app = f.app_view(f.app, f.cx);
    if (!p.closed_bar)
        return app;
    const Tokens& t = f.chrome;
    // Either part may be empty, with no stories or no chord, and join then leaves out the dot.
    const std::string text =
        join({view::count_text(p.model.display.size()), p.toggle_chord ? view::keycaps(*p.toggle_chord) : ""},
             " \u00b7 ");
    // The bar's 26 is a line of 1 and a row of 25, and the program gets the rest of the height, at
    // least 0.
    return el::col()
        .key("playground-closed")
        .width(f.w)
        .height(f.h)
        .child(std::move(app).width(f.w).height(std::max(f.h - 26, 0.0f)))
        .child(el::col()
                   .width(Dimension::percent(1))
                   .height(26)
                   .fill(t[0])
                   .child(el::el().width(Dimension::percent(1)).height(1).fill(t[5]))
                   .child(el::row()
                              .width(Dimension::percent(1))
                              .height(25)
                              .align_items(AlignItems::Center)
                              .justify(JustifyContent::SpaceBetween)
                              .child(el::row()
                                         .key("playground-open")
                                         .height(20)
                                         .margin(4, 0, 0, 0)
                                         .padding(6, 6, 0, 0)
                                         .gap(6)
                                         .align_items(AlignItems::Center)
                                         .radius(5)
                                         .role("button")
                                         .label("Open the playground")
                                         .on_click(free_handler<el::ClickSig>(
                                             [](el_tx::Tx& tx) { tx.open_playground(); }))
                                         .child(el::icon(GRID, 12).color(t[4]))
                                         .child(el::text("Playground").font(LABEL).color(t[4])))
                              .child(el::text(text).font(LABEL).color(t[4]).padding(0, 10, 0, 0))));
}

} // namespace

namespace view {

std::string cap(std::string_view key) {
    if (key == " ")
        return "Space";
    // Letters a to z alone are raised. A key of several bytes, such as "é" or a named key, keeps
    // its text.
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
        return std::string(1, char(key[0] - 'a' + 'A'));
    return std::string(key);
}

el::El keycap(const Tokens& t, std::string_view label) {
    return el::row()
        .key("cap")
        .height(20)
        .min_width(Dimension::points(22))
        .padding(6, 6, 0, 0)
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center)
        .radius(4)
        .fill(t[6])
        .child(el::text(label).font(LABEL).color(t[3]));
}

el::El icon_button(const Tokens& t, std::string_view key, const text::icon::Icon& icon,
                   std::string_view label, bool active, bool app_dark, const Request& request) {
    el::El b = el::row()
                   .key(key)
                   .width(24)
                   .height(24)
                   .align_items(AlignItems::Center)
                   .justify(JustifyContent::Center)
                   .radius(6)
                   .press_color(t[11])
                   .role("button")
                   .label(label)
                   .tooltip(label)
                   .on_click(queues(request));
    // A button that is on has the same colour under the pointer as without it, so hovering doesn't
    // make it look off.
    if (active) {
        const Color bg = app_dark ? t[7] : t[6];
        b = std::move(b).fill(bg).hover_color(bg);
    } else {
        b = std::move(b).hover_color(t[10]);
    }
    return std::move(b).child(el::icon(icon, 16).color(active ? t[3] : t[4]));
}

std::string keycaps(const shortcuts::parse::Shortcut& chord) { return chord.label(); }

std::string count_text(std::size_t entries) {
    // Empty rather than "0 stories", so that join can drop it from the closed bar.
    if (entries == 0)
        return "";
    if (entries == 1)
        return "1 story";
    return std::to_string(entries) + " stories";
}

std::string hint(const Playground& p, FocusArea area, bool has_controls) {
    const std::string nb(NBSP);
    std::vector<std::string> parts;
    switch (area) {
    case FocusArea::List: {
        parts = {"\u2191\u2193" + nb + "stories", "\u2190\u2192" + nb + "groups", "/" + nb + "filter"};
        const std::size_t sel = p.model.selected;
        const bool variants = sel < p.model.entries.size() && !p.model.entries[sel].variants.empty();
        // Tab is offered only when the side column holds something to reach: variants, controls or
        // triggers.
        if (variants || has_controls || !nav::triggers(p.model).empty())
            parts.push_back("Tab" + nb + "controls");
        parts.push_back("Esc" + nb + "back");
        break;
    }
    case FocusArea::Stage:
        parts = {"Keys go to the story", "Esc" + nb + "stories"};
        break;
    case FocusArea::Side: {
        parts = {"\u2191\u2193" + nb + "controls"};
        const std::size_t sel = p.model.selected;
        // A selection past the entries counts as no variants. One variant gives "1 variant", three
        // give "1–3 variants" and twelve "1–9 variants", as the number keys end at nine.
        const std::size_t n = sel < p.model.entries.size() ? p.model.entries[sel].variants.size() : 0;
        if (n == 1)
            parts.push_back("1" + nb + "variant");
        else if (n > 1)
            parts.push_back("1\u2013" + std::to_string(std::min<std::size_t>(n, 9)) + nb + "variants");
        parts.push_back("Esc" + nb + "stories");
        break;
    }
    }
    return join(parts, HINT_JOIN);
}

} // namespace view

namespace list {

std::vector<el::El> trigger_buttons(std::span<const Trigger> triggers, Color highlight, const Tokens& t) {
    std::vector<el::El> out;
    out.reserve(triggers.size());
    for (const Trigger& tr : triggers) {
        // "r" restarts what is shown rather than handing it the key.
        const Request r = tr.key == "r" ? Request{request::Replay{}} : Request{request::Trigger{tr.key}};
        // The trigger's key ends the button's key, so two triggers on the same key would share it.
        out.push_back(button_row("playground-trigger-" + tr.key, t, highlight)
                          .role("button")
                          .label(tr.label)
                          .on_click(queues(r))
                          .child(view::keycap(t, view::cap(tr.key)))
                          .child(label_text(tr.label, BODY, t[3])));
    }
    return out;
}

std::vector<el::El> variant_buttons(std::span<const std::string> names, std::size_t selected, bool dark,
                                    Color highlight, const Tokens& t) {
    std::vector<el::El> out;
    // The number keys reach nine variants; the rest have no button.
    const std::size_t shown = std::min<std::size_t>(names.size(), MAX_VARIANT_BUTTONS);
    out.reserve(shown);
    // The cap counts from 1, as the number keys do, while the request and the button's key count
    // from 0: the first button shows 1 and sends variant 0.
    for (std::size_t i = 0; i < shown; ++i) {
        el::El row = button_row("playground-variant-" + std::to_string(i), t, highlight)
                         .role("button")
                         .label(names[i])
                         .on_click(queues(request::Variant{static_cast<std::uint32_t>(i)}))
                         .child(view::keycap(t, std::to_string(i + 1)))
                         .child(label_text(names[i], BODY, i == selected ? t[3] : t[4]));
        // A selected variant beyond the buttons shown matches no index here, so none is filled.
        if (i == selected)
            row = std::move(row).fill(dark ? t[7] : t[6]);
        out.push_back(std::move(row));
    }
    return out;
}

el::El view(Playground& p, StateRef app, const AppView& app_view, runtime::cx::Cx& cx, float w, float h) {
    // Comes first, because the rows, counts and closed bar below read the model that the filter
    // text acts on.
    p.sync_filter();
    // The program's own answer, if it gives one, goes before the context's; the choice made for
    // the stage then overrides both, for the stage alone.
    const bool app_dark = p.appearance ? p.appearance(app) : cx.dark;
    const bool stage_dark = p.dark_set ? p.dark : app_dark;
    const Tokens& chrome = tok::theme(app_dark);
    const Tokens& stage = tok::theme(stage_dark);
    const Frame f{p, app, app_view, cx, w, h, chrome, stage, app_dark, stage_dark};
    if (!p.open())
        return closed(f);
    // Fits the widths for this frame without changing the stored ones, so a column squeezed by a
    // narrow window gets its width back when the window grows.
    const playground_controls::widths::Pair fit =
        playground_controls::widths::clamp_pair(p.controls.sidebar_width, p.controls.side_width, w);
    // The 2 is for the two lines. A window of 500 with columns of 150 and 180 leaves 168; one of
    // 300 would give −32 and gets 0.
    const float stage_w = std::max(w - fit.sidebar - fit.side - 2, 0.0f);
    // The handles come last so that they lie over the columns. With a navigator of 200 the line is
    // at 200 and its handle spans 197 to 204; the side line at w − side − 1 is centred in its
    // handle likewise.
    return el::row()
        .key("playground")
        .width(w)
        .height(h)
        .child(navigator(f, fit.sidebar))
        .child(el::el().width(1).height(h).fill(chrome[5]))
        .child(stage_frame(f, stage_w))
        .child(el::el().width(1).height(h).fill(chrome[5]))
        .child(side_column(f, fit.side))
        .child(edge(p, Edge::Sidebar, fit.sidebar - 3, w, h))
        .child(edge(p, Edge::Side, w - fit.side - 4, w, h));
}

} // namespace list

} // namespace quarn::playground
