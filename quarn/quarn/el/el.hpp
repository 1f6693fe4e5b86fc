#pragma once
// The element record every view builds, and its builders. A view is one expression: a
// constructor, then builder calls, each taking the element as an rvalue and handing it on.
// Rarely used properties live in shared records (`Visuals`, `FocusProps`, `Handlers`, the
// text record) that the first builder needing one creates and that a builder copies before
// changing while another element shares it, so a clone is cheap and a change never leaks.
//
// Builders return `El&&` to the element they were given, so a chain moves nothing until the
// element lands in a variable or a parent: bind the result by value, never by reference.
// Fields that share a builder's name carry a trailing underscore (`key_` is what `key` sets).

#include <array>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/rc.hpp"
#include "quarn/layout/style.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/looping.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/el/anchor_side.hpp"
#include "quarn/quarn/el/bound_input.hpp"
#include "quarn/quarn/el/focus.hpp"
#include "quarn/quarn/el/gestures.hpp"
#include "quarn/quarn/el/handlers.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/el/memo_records.hpp"
#include "quarn/quarn/el/owned.hpp"
#include "quarn/quarn/el/scroll_mode.hpp"
#include "quarn/quarn/el/virtual_rows.hpp"
#include "quarn/quarn/el/visuals.hpp"
#include "quarn/quarn/growth/growth.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::el {

using layout::Dimension;
using quarn_motion::looping::LoopSpec;
using text::TextAlign;
using text::el_text::TextSpec;
using text::el_text::TextStyle;
using text::span::TextHighlight;
using text::span::TextSpan;

// Places an absolutely positioned element against another element named by key.
struct Anchor {
    std::string key;
    float gap = 0.0f;
    // Limited to the larger room when it fits on neither side of its target (the kit sets it
    // for placements above and below).
    std::uint8_t fit_to_window = 0;
    // Bit 0: the element keeps its own scale instead of taking the scale of its target's
    // ancestors.
    std::uint8_t keep_scale = 0;
    AnchorAlign align = AnchorAlign::Start;
    AnchorSide side = AnchorSide::Above;
    bool operator==(const Anchor&) const = default;
};

// An entry of `items`: plain words, an atomically shared object, a word and a byte.
struct Item {
    std::array<std::uint64_t, 4> words{};
    std::shared_ptr<const void> object;
    std::uint32_t value = 0;
    std::uint8_t byte = 0;
};

// A yes-or-no setting that an element may leave to the runtime.
enum class OptionalFlag : std::uint8_t { No = 0, Yes = 1, Unset = 2 };
std::ostream& operator<<(std::ostream& out, OptionalFlag flag);

// How a grouping element lays out its children as one group: not at all, members side by side
// sharing its width, or members in its own direction filling its width (any code above 1 acts
// as `Fill`).
enum class GroupLayout : std::uint8_t { None = 0, Row = 1, Fill = 2 };

// How an element sticks in its scroll container (`El::sticky`): the offset from the edge,
// points; a flag (0: the element may anchor a kept place, Tx keep-in-place); the edge (0 top,
// 1 bottom, 2 left, 3 not sticky).
struct StickySpec {
    float offset = 0;
    std::uint8_t flag = 0;
    std::uint8_t edge = 3;
    bool operator==(const StickySpec&) const = default;
};

// A shared callable the flatten step carries for the element.
struct SharedCallable {
    virtual ~SharedCallable() = default;
};

// The element's rarely set fields, out of line so the record every element and placeholder
// copies, moves and destroys stays small. Shared between copies until one changes it.
struct ElCold {
    // Paint, placement and flag settings most elements leave at their defaults, then their
    // items and bound values.
    Color border_color;
    Color hover_color_;
    Color press_color_;
    float border_width = 0.0f;
    std::array<float, 2> offset_{};              // translation after layout, points
    std::array<float, 2> scale_pair{1.0f, 1.0f}; // the element's own scale, see `scale`
    float rotation_ = 0.0f;                      // radians, see `rotation`
    float press_scale_ = 1.0f;                   // see `press_scale`; 1: no press scaling
    float aspect = 0.0f;                         // an aspect box's width / height; 0: none
    std::uint8_t press_feedback_ = 0;            // see `press_feedback`
    bool width_leads_ = false;
    bool roll_digits_ = false;
    std::vector<Item> items;
    // Properties bound to live sources; the mounted node keeps a copy.
    std::vector<live::Bound> bound;

    std::optional<std::string> label_;
    std::optional<std::string> tooltip_;
    Owned<LoopSpec> looping_;
    Owned<Anchor> anchor_;
    Owned<quarn_motion::layer::MotionSpec> motion_;
    Owned<quarn_motion::transition::Transition> transition_;
    std::shared_ptr<const SharedCallable> callable;
    Owned<growth::GrowthSpec> growth_;
    base::Rc<VirtualRows> virtual_rows_;
    std::optional<float> row_extent;
    // The spring (duration, bounce) with which the element's and its descendants' opacity and
    // fill changes animate, in place of the one their parent hands down; the kit's overlays
    // and dialogs set it.
    std::optional<std::array<float, 2>> subtree_spring;
    const char* static_text = nullptr;                             // the motion-trace name (see el_trace)
    std::optional<std::array<const char*, 2>> inherited_text_pair; // trace class and host
    // Accessibility and scrolling settings that widgets set and the runtime reads.
    std::optional<std::uint32_t> level_; // a heading's level
    std::optional<float> scroll_edge_;   // a scroll container's edge length, points
    std::optional<StickySpec> sticky_;   // see `sticky`
    float reveal_margin_ = 0.0f;         // room a scroll container keeps around a revealed element
    float caret_margin_ = 0.0f;          // room a scroll container keeps around a caret, points
    bool scroll_x_ = false;              // a horizontal scroller
    // The name a replacement takes over this element's place by (see `matched_id`), and the
    // spring (duration, bounce) it flies with; none: the default one.
    std::optional<std::string> matched_id_;
    std::optional<std::array<float, 2>> matched_spring_;
    // Input settings: an inert element and everything inside it take no input, focus or
    // hover; a disabled one still takes the press it swallows; a window-drag area moves the
    // window.
    bool inert_ = false;
    bool disabled_ = false;
    bool window_drag_ = false;
    // As the parent of a virtual stack: a vertical scroll viewport, one that follows its
    // bottom as content grows, or `None`: set by its overflow alone (see `scroll_kind`).
    ScrollMode scroll_kind_ = ScrollMode::None;
    // The spring with which changes of frame and paint properties animate.
    std::optional<quarn_motion::spring::Spring> animate_;

    // What an element without a record of its own reads.
    static const ElCold DEFAULTS;
};

// The element's copyable fields: a clone copies these as they are (raising the counts of the
// shared records) and deep-copies the children and the bound input. The fields a placeholder
// copies from its build and reuse compares come first, in one run; those reuse leaves out
// (measure and mount bytes, the size hint, memo links, key) last.
struct ElRecord {
    layout::Style style;
    Color fill_;
    std::array<float, 4> radii{}; // top-left, top-right, bottom-right, bottom-left
    float opacity_ = 1.0f;
    base::Rc<FocusProps> focus;
    base::Rc<Handlers> handlers;
    base::Rc<Visuals> visuals;
    base::Rc<TextSpec> text;
    base::Rc<ElCold> cold_; // none: every rarely set field at its default
    const char* role_ = "group";
    bool secure = false;
    // Whether the part this element shows and hides is open (a sidebar's toggle), for
    // accessibility.
    OptionalFlag expanded = OptionalFlag::Unset;
    // The element's own node mode: with it flattening decides the mode its node and children
    // get from the one its parent hands down.
    std::uint8_t mode = 0;
    // Whether the element and its subtree sit on a surface: bit 0 of `surface` says yes, bit 0
    // of `surface_off` says no, and an element with neither (not the root) takes its parent's.
    std::uint8_t surface = 0;
    std::uint8_t surface_off = 0;
    bool tooltip_flag = false;
    // A mark the descendants that set none take over; an input in a marked subtree keeps no
    // keyboard focus while its virtual row is out of view.
    std::uint8_t subtree_mark = 0;
    // Set by the kit on an element that overlaps its neighbours while it floats or is dragged
    // (a peeking sidebar, a lifted row); no builder method sets it.
    bool float_mark = false;
    // Set (and with a layout other than `None`), the element lays its children out as one
    // group.
    OptionalFlag grouped = OptionalFlag::Unset;
    GroupLayout group_layout = GroupLayout::None;

    std::uint8_t needs_measure = 0;
    std::uint8_t quiet_mount = 0;
    // How many elements lie below, the cached ones included: kept by the builders that add
    // children, so a tree made only through them sizes a node list without a walk. A hint:
    // direct writes to `children_` leave it as it was.
    std::uint32_t descendants = 0;
    // A placeholder reaches its body through its build (see `memo_body_of`): only an element
    // that holds cached children without standing for a build has a body of its own.
    base::Rc<MemoBody> memo_body;
    base::Rc<Built> memo_built;
    std::optional<std::string> key_;

    const ElCold& cold() const { return cold_ ? *cold_ : ElCold::DEFAULTS; }
    // The element's own record of rarely set fields, made (or unshared) for a change.
    ElCold& cold_mut() {
        if (!cold_)
            cold_ = base::make_rc<ElCold>();
        return cold_.make_mut();
    }
};

struct El : ElRecord {
    std::vector<El> children_;
    std::unique_ptr<BoundInput> input; // owned: a clone copies the edit state

    El() = default;
    // An element with a copy of `record`'s fields and no children or input.
    explicit El(const ElRecord& record) : ElRecord(record) {}
    El(El&&) noexcept = default;
    // Safe on itself, so `e = std::move(e).fill(c)` keeps `e`.
    El& operator=(El&& o) noexcept {
        if (this != &o) {
            static_cast<ElRecord&>(*this) = std::move(static_cast<ElRecord&>(o));
            children_ = std::move(o.children_);
            input = std::move(o.input);
        }
        return *this;
    }
    ~El();
    // Copies are explicit: `clone` shares the shared records and copies the rest.
    El(const El&) = delete;
    El& operator=(const El&) = delete;
    El clone() const;

    // ---- shared records, made unique for a change ----
    Visuals& extras_mut();
    Handlers& handlers_mut();
    FocusProps& focus_mut();
    // Never creates a record: callers check `text` first.
    TextSpec& text_spec_mut();

    // ---- children ----
    El&& child(El c) &&;
    El&& child_opt(std::optional<El> c) &&;
    template <class Range>
    El&& children(Range&& range) &&;
    template <class Range, class Fn>
    El&& children(Range&& range, Fn&& build) &&;
    // A placeholder's cached children become its own.
    void expand_memo();
    // No longer a placeholder: the element keeps its build's body as its own.
    void drop_build() {
        if (memo_built)
            keep_body_drop_build();
    }

    // ---- identity ----
    El&& key(std::string_view k) &&;
    El&& label(std::string_view l) &&;
    El&& tooltip(std::string_view t) &&;
    El&& role(const char* r) &&;
    El&& level(std::uint32_t l) &&;
    El&& align(text::TextAlign a) &&;
    El&& color(Color c) &&;
    El&& looping(const LoopSpec& spec) &&;

    // ---- text ----
    El&& font(const TextStyle& s) &&;
    El&& wrap() &&;
    El&& max_lines(std::uint32_t n) &&;
    El&& truncate() &&;
    El&& truncate_middle() &&;
    El&& single_line() &&;
    El&& reveal(float x) &&;
    El&& selection_color(Color c) &&;
    El&& selectable(bool on) &&;
    El&& link(text::el_text::Link l) &&;
    El&& strike(std::uint32_t start, std::uint32_t end, std::optional<Color> c) &&;
    El&& uncopied(std::uint32_t start, std::uint32_t end) &&;
    El&& span_ring(std::uint32_t start, std::uint32_t end, Color c, float width) &&;
    El&& text_highlight(TextHighlight h) &&;
    El&& text_highlights(std::vector<TextHighlight> hs) &&;
    El&& rich_style(const text::el_text::RichStyle& s) &&;
    El&& advance_in(std::shared_ptr<const std::string> text, std::uint64_t key, std::uint64_t offset) &&;
    El&& placeholder(std::string_view text, Color c) &&;
    El&& bind_input_state(AnyHandler accessor) &&;
    void sync_input_rich();
    void sync_input_pills();

    // ---- paint ----
    El&& fill(Color c) &&;
    El&& radius(float r) &&;
    El&& radius(std::array<float, 4> r) &&;
    El&& opacity(float o) &&;
    El&& hover_color(Color c) &&;
    El&& press_color(Color c) &&;
    El&& box_shadow(Shadow s) &&;
    El&& shadow(Color c, float y, float blur) &&;
    El&& border(Color c, float width) &&;
    El&& border_gradient(Color from, Color to, float width) &&;
    El&& border_dash(float dash, float gap) &&;
    El&& outline(Color c, float width, float offset) &&;
    El&& gradient(Color from, Color to) &&;
    El&& clip_rounded(float radius) &&;
    El&& clip_corners(std::array<float, 4> radii) &&;
    El&& clip_fade(std::array<float, 4> lengths) &&;
    El&& clip_soft(float length) &&;
    El&& group_opacity(float rest, float hovered) &&;
    El&& group_color(Color c) &&;
    // Children on their way in or out are drawn as one layer, their fades added, so that one
    // replacing another crossfades without a dip.
    El&& fade_children_as_group() &&;
    // An entering element waits `seconds` before it starts to show; a virtual list's row that
    // comes into view while it waits shows at once.
    El&& enter_delay(float seconds) &&;
    // Painted as a surface of material `kind` (0 none): the appearance's translucent grey
    // when it has no fill of its own, with a shadow cast by the window.
    El&& surface_material(std::uint8_t kind) &&;
    // What lies behind the element shows through it blurred by `radius` points (0 none).
    El&& backdrop_blur(float radius) &&;
    // Shows the newest frame pushed into `surface` over the element, fitted inside it or, with
    // `cover`, covering it and cropped.
    El&& video_surface(quarn::native_surface::NativeSurface surface, bool cover = false) &&;
    // The subtree is drawn once into a texture the renderer keeps and shown from it while
    // nothing in it changes; `value`, when given, counts as part of its content.
    El&& cache_layer(std::optional<std::uint64_t> value = std::nullopt) &&;
    El&& dim(float amount) &&;

    // ---- layout ----
    El&& width(Dimension d) &&;
    El&& width(float points) && { return std::move(*this).width(Dimension::points(points)); }
    El&& height(Dimension d) &&;
    El&& height(float points) && { return std::move(*this).height(Dimension::points(points)); }
    El&& min_width(Dimension d) &&;
    El&& max_width(Dimension d) &&;
    El&& min_height(Dimension d) &&;
    El&& max_height(Dimension d) &&;
    El&& margin(float left, float right, float top, float bottom) &&;
    El&& margin(float all) && { return std::move(*this).margin(all, all, all, all); }
    El&& padding(float left, float right, float top, float bottom) &&;
    El&& padding(float all) && { return std::move(*this).padding(all, all, all, all); }
    El&& gap(float column, float row) &&;
    El&& gap(float both) && { return std::move(*this).gap(both, both); }
    El&& flex(float grow, float shrink, Dimension basis) &&;
    El&& overflow(layout::Overflow x, layout::Overflow y) &&;
    El&& align_items(layout::AlignItems a) &&;
    El&& justify(layout::JustifyContent j) &&;
    El&& pin(std::optional<float> left, std::optional<float> top, std::optional<float> right,
             std::optional<float> bottom) &&;
    El&& anchor(std::string_view key, AnchorSide side, AnchorAlign align, float gap) &&;
    El&& offset(float x, float y) &&;
    // Drawn turned by `radians` (clockwise on screen) about the element's centre, its subtree
    // with it; layout and the space the element takes do not change.
    El&& rotation(float radians) &&;
    // Drawn scaled by `factor` about its centre, its subtree with it; layout does not change,
    // and presses still land on the unscaled box.
    El&& scale(float factor) &&;
    El&& equal_columns(std::uint32_t n) &&;
    // A scroll container that scrolls sideways, and the length of its rubber-band edge.
    El&& scroll_x() &&;
    El&& scroll_edge(float length) &&;
    // The room a scroll container keeps between a focused field's caret and its edges when
    // it scrolls the caret into view.
    El&& caret_margin(float points) &&;
    // Stays in view at an edge of its nearest scroll container while the container scrolls,
    // without leaving its parent: `offset` points from the container's top (edge 0), bottom
    // (edge 1) or left (edge 2). Edge 3 is not sticky.
    El&& sticky(float offset, std::uint8_t edge = 0, std::uint8_t flag = 0) &&;
    // The room a scroll container keeps between an element it scrolls into view and its edges.
    El&& reveal_margin(float points) &&;
    // Names the element for flights: an element that enters carrying the name of one that has
    // just left flies from where that one was, starting with its fill and opacity. Give each
    // element on screen its own name. The second form flies with its own spring.
    El&& matched_id(std::string id) &&;
    El&& matched_id(std::string id, float duration, float bounce) &&;
    // A virtual stack whose rows `rows` builds on demand; `extent` is the height assumed for a
    // row not yet measured (at least 1).
    El&& virtual_rows(VirtualRows rows, float extent) &&;
    // A virtual stack over the element's own keyed children, each assumed `estimate` high
    // until measured. Only the rows near the scroll viewport stay in the tree.
    El&& virtualize(float estimate) &&;
    // A vertical scroll viewport; with `follow_bottom` it stays at its end as content grows.
    El&& scroll_y(bool follow_bottom) &&;

    // ---- pointer, motion ----
    El&& cursor(cursor::Cursor c) &&;
    El&& animate(quarn_motion::spring::Spring s) &&;
    // Layout changes animate with the width settling ahead of the position
    // (`LayoutAnim::width_leads`); compared between frames and carried into the node.
    El&& width_leads(bool on) &&;
    // A rolling number's root or digit: flattening reads it in place of `width_leads`.
    El&& roll_digits(bool on) &&;
    // A paint byte beside the hover and press colours, carried with the paint properties; a
    // kit field's enabled Copy or Clear button sets it to 1.
    El&& press_feedback(std::uint8_t value) &&;
    // Drawn scaled toward `factor` about its centre while pressed (1: not at all).
    El&& press_scale(float factor) &&;
    // Takes part in the topmost-hover rule: of the hover targets under the pointer only the
    // innermost one shows hover.
    El&& hover_target(bool on) &&;
    // What copying a selection under this element yields (see `CopyHandler`); replaces an
    // earlier one.
    El&& on_copy(std::shared_ptr<const CopyHandler> h) &&;
    // Makes the element a selection scope: a text selection may run from one selectable text
    // below it to another, and never out of it.
    El&& selection_root(bool on) &&;
    El&& hover_delays(std::chrono::nanoseconds enter, std::chrono::nanoseconds leave) &&;
    El&& modal_click_outside(bool on) &&;
    El&& transition(const quarn_motion::transition::Transition& t) &&;
    El&& growth(const growth::GrowthSpec& g) &&;
    El&& child_exit(const quarn_motion::transition::Transition& t) &&;
    El&& motion(const quarn_motion::layer::MotionSpec& m) &&;
    El&& offset_motion(const quarn_motion::layer::MotionSpec& m) &&;
    El&& rotation_motion(const quarn_motion::layer::MotionSpec& m) &&;
    El&& motion_pair(const quarn_motion::layer::MotionSpec& enter,
                     const quarn_motion::layer::MotionSpec& exit) &&;

    // ---- focus ----
    El&& focusable(bool on) &&;
    El&& focus_ring(Color c, float width, float offset) &&;
    El&& no_focus_ring() &&;
    El&& focus_highlight(Color c) &&;
    El&& focus_group() &&;
    El&& focus_follows() &&;
    El&& default_button() &&;
    El&& focus_selected(bool on) &&;
    El&& reveal_selected(bool on) &&;
    El&& preserve_focus_on_press(bool on) &&;
    El&& focus_origin(std::string_view key) &&;

    // ---- handlers: the body runs on the state of type S ----
    El&& on_click(HandlerFn<ClickSig> h) &&;
    template <class S, class Body>
    El&& on_click(Body body) && {
        return std::move(*this).on_click(make_handler<S, ClickSig>(std::move(body)));
    }
    El&& on_double_click(HandlerFn<ClickSig> h) &&;
    template <class S, class Body>
    El&& on_double_click(Body body) && {
        return std::move(*this).on_double_click(make_handler<S, ClickSig>(std::move(body)));
    }
    El&& on_drag(HandlerFn<DragSig> h) &&;
    template <class S, class Body>
    El&& on_drag(Body body) && {
        return std::move(*this).on_drag(make_handler<S, DragSig>(std::move(body)));
    }
    El&& on_resize(HandlerFn<ResizeSig> h) &&;
    template <class S, class Body>
    El&& on_resize(Body body) && {
        return std::move(*this).on_resize(make_handler<S, ResizeSig>(std::move(body)));
    }
    // Told the element's rect on the screen (the window's origin added) whenever it moves.
    El&& on_screen_rect(HandlerFn<LayoutReadSig> h) &&;
    template <class S, class Body>
    El&& on_screen_rect(Body body) && {
        return std::move(*this).on_screen_rect(make_handler<S, LayoutReadSig>(std::move(body)));
    }
    // Makes the element a modal: a primary press outside it runs the handler.
    El&& on_click_outside(HandlerFn<ClickSig> h) &&;
    template <class S, class Body>
    El&& on_click_outside(Body body) && {
        return std::move(*this).on_click_outside(make_handler<S, ClickSig>(std::move(body)));
    }
    El&& on_secondary_click(HandlerFn<PointSig> h) &&;
    template <class S, class Body>
    El&& on_secondary_click(Body body) && {
        return std::move(*this).on_secondary_click(make_handler<S, PointSig>(std::move(body)));
    }
    El&& on_hover(HandlerFn<HoverSig> h) &&;
    template <class S, class Body>
    El&& on_hover(Body body) && {
        return std::move(*this).on_hover(make_handler<S, HoverSig>(std::move(body)));
    }
    // Told when this element's share of the window's text selection changes: the shared
    // content (a `selectable::SelectionContent`, or none), whether it held a share before, and
    // whether a selecting press is still held.
    El&& on_selection(HandlerFn<SelectionSig> h) &&;
    template <class S, class Body>
    El&& on_selection(Body body) && {
        return std::move(*this).on_selection(make_handler<S, SelectionSig>(std::move(body)));
    }
    El&& on_hover_target(HandlerFn<ClickSig> h) &&;
    template <class S, class Body>
    El&& on_hover_target(Body body) && {
        return std::move(*this).on_hover_target(make_handler<S, ClickSig>(std::move(body)));
    }
    El&& on_pointer_move(HandlerFn<PointSig> h) &&;
    template <class S, class Body>
    El&& on_pointer_move(Body body) && {
        return std::move(*this).on_pointer_move(make_handler<S, PointSig>(std::move(body)));
    }
    El&& on_drag_start(HandlerFn<ClickSig> h) &&;
    template <class S, class Body>
    El&& on_drag_start(Body body) && {
        return std::move(*this).on_drag_start(make_handler<S, ClickSig>(std::move(body)));
    }
    El&& on_drag_end(HandlerFn<DragEndSig> h) &&;
    template <class S, class Body>
    El&& on_drag_end(Body body) && {
        return std::move(*this).on_drag_end(make_handler<S, DragEndSig>(std::move(body)));
    }
    El&& on_window_focus(HandlerFn<ActiveSig> h) &&;
    template <class S, class Body>
    El&& on_window_focus(Body body) && {
        return std::move(*this).on_window_focus(make_handler<S, ActiveSig>(std::move(body)));
    }
    El&& on_rect(HandlerFn<RectSig> h) &&;
    // A scroll container told when it reaches (true) or leaves (false) the end of its content.
    El&& on_scroll_end(HandlerFn<FlagSig> h) &&;
    template <class S, class Body>
    El&& on_scroll_end(Body body) && {
        return std::move(*this).on_scroll_end(make_handler<S, FlagSig>(std::move(body)));
    }
    // A scroll container told when more than `threshold` points (at least its own height) are
    // left to its end (true), and when no longer (false).
    El&& on_scroll_past(float threshold, HandlerFn<FlagSig> h) &&;
    template <class S, class Body>
    El&& on_scroll_past(float threshold, Body body) && {
        return std::move(*this).on_scroll_past(threshold, make_handler<S, FlagSig>(std::move(body)));
    }
    template <class S, class Body>
    El&& on_rect(Body body) && {
        return std::move(*this).on_rect(make_handler<S, RectSig>(std::move(body)));
    }
    // The gesture record: raw wheel and trackpad scrolling (a handler that declines lets the
    // scroll container under the pointer scroll), pinch, rotation and double tap.
    El&& on_wheel(HandlerFn<WheelSig> h) &&;
    template <class S, class Body>
    El&& on_wheel(Body body) && {
        return std::move(*this).on_wheel(make_handler<S, WheelSig>(std::move(body)));
    }
    El&& on_pinch(HandlerFn<TrackpadSig> h) &&;
    template <class S, class Body>
    El&& on_pinch(Body body) && {
        return std::move(*this).on_pinch(make_handler<S, TrackpadSig>(std::move(body)));
    }
    El&& on_rotation(HandlerFn<TrackpadSig> h) &&;
    template <class S, class Body>
    El&& on_rotation(Body body) && {
        return std::move(*this).on_rotation(make_handler<S, TrackpadSig>(std::move(body)));
    }
    // Other pointer buttons (`other_buttons` bits: middle, back, forward, other) whose presses
    // reach this element's click and drag handlers, with the button in the context.
    El&& accept_buttons(std::uint8_t mask) &&;
    El&& on_double_tap(HandlerFn<TapSig> h) &&;
    template <class S, class Body>
    El&& on_double_tap(Body body) && {
        return std::move(*this).on_double_tap(make_handler<S, TapSig>(std::move(body)));
    }
    // A scroll container told where its content stands each frame that moved it, once per
    // change, after layout and before paint: what it changes in live data shows in that frame.
    El&& on_scroll(HandlerFn<ScrollSig> h) &&;
    template <class S, class Body>
    El&& on_scroll(Body body) && {
        return std::move(*this).on_scroll(make_handler<S, ScrollSig>(std::move(body)));
    }
    El&& on_visible_rows(HandlerFn<RowsSig> h) &&;
    template <class S, class Body>
    El&& on_visible_rows(Body body) && {
        return std::move(*this).on_visible_rows(make_handler<S, RowsSig>(std::move(body)));
    }
    // The handlers a link of the element's text runs with its target when activated.
    El&& on_link(HandlerFn<LinkSig> h) &&;
    template <class S, class Body>
    El&& on_link(Body body) && {
        return std::move(*this).on_link(make_handler<S, LinkSig>(std::move(body)));
    }
    El&& on_link_secondary(HandlerFn<LinkPointSig> h) &&;
    template <class S, class Body>
    El&& on_link_secondary(Body body) && {
        return std::move(*this).on_link_secondary(make_handler<S, LinkPointSig>(std::move(body)));
    }
    El&& tab_index(std::int32_t index) &&;
    El&& inert(bool on) &&;
    El&& disabled(bool on) &&;
    El&& window_drag(bool on) &&;

  private:
    void append_child(El&& c);
    void keep_body_drop_build();
    El&& self() { return std::move(*this); }
};

// ---- constructors ----
El row();
El el();
El col();
El spacer();
El icon(const text::icon::Icon& icon, float size);
El text_from_str(std::string_view text);
El text_from_string(std::string text);
inline El text(std::string_view s) { return text_from_str(s); }
inline El text(std::string s) { return text_from_string(std::move(s)); }
inline El text(const char* s) { return text_from_str(s); }
// A wrapping text with style spans, flattened when they overlap or are out of order.
El rich_text(std::string_view text, std::vector<TextSpan> spans);
El text_input(const edit::TextEdit& edit, const TextStyle& style);
// An overlay that makes its parent clickable.
El pressable(std::string key, HandlerFn<ClickSig> handler);

// A deep copy of a list of elements.
std::vector<El> clone_elements(const std::vector<El>& els);

template <class Range>
El&& El::children(Range&& range) && {
    drop_build();
    // A list handed over whole becomes the children as it is, with no element moved.
    if constexpr (std::is_same_v<Range, std::vector<El>>) {
        if (children_.empty()) {
            for (const El& c : range) {
                needs_measure |= c.needs_measure & 1;
                descendants += c.descendants + 1;
            }
            children_ = std::move(range);
            return self();
        }
    }
    if constexpr (requires { std::size(range); })
        children_.reserve(children_.size() + std::size(range));
    bool measure = false;
    for (auto&& c : range) {
        measure |= (c.needs_measure & 1) != 0;
        descendants += c.descendants + 1;
        children_.push_back(std::move(c));
    }
    if (measure)
        needs_measure |= 1;
    return self();
}

template <class Range, class Fn>
El&& El::children(Range&& range, Fn&& build) && {
    drop_build();
    if constexpr (requires { std::size(range); })
        children_.reserve(children_.size() + std::size(range));
    bool measure = false;
    for (auto&& item : range) {
        El c = build(item);
        measure |= (c.needs_measure & 1) != 0;
        descendants += c.descendants + 1;
        children_.push_back(std::move(c));
    }
    if (measure)
        needs_measure |= 1;
    return self();
}

} // namespace quarn::el

#include "quarn/quarn/el/memo_built.hpp"
