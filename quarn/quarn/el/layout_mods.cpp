// Builders for the element's layout style, placement, motion and keyboard focus.

#include <algorithm>
#include <cmath>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

// Like the other setters here, takes the element as an rvalue, changes it in place and hands it
// on, so calls chain and a later call overrides an earlier one for the same field.
El&& El::width(Dimension d) && {
    style.size.width = d;
    return self();
}
El&& El::height(Dimension d) && {
    style.size.height = d;
    return self();
}
El&& El::min_width(Dimension d) && {
    style.min_size.width = d;
    return self();
}
El&& El::max_width(Dimension d) && {
    style.max_size.width = d;
    return self();
}
El&& El::min_height(Dimension d) && {
    style.min_size.height = d;
    return self();
}
El&& El::max_height(Dimension d) && {
    style.max_size.height = d;
    return self();
}

// The order is left, right, top, bottom, not the clockwise one of CSS: margin(1, 2, 3, 4) puts 2
// on the right and 4 at the bottom. Padding takes the same order.
El&& El::margin(float left, float right, float top, float bottom) && {
    style.margin = {Dimension::points(left), Dimension::points(right), Dimension::points(top),
                    Dimension::points(bottom)};
    return self();
}

El&& El::padding(float left, float right, float top, float bottom) && {
    style.padding = {Dimension::points(left), Dimension::points(right), Dimension::points(top),
                     Dimension::points(bottom)};
    return self();
}

El&& El::gap(float column, float row) && {
    style.gap = {Dimension::points(column), Dimension::points(row)};
    return self();
}

El&& El::flex(float grow, float shrink, Dimension basis) && {
    style.flex_grow = grow;
    style.flex_shrink = shrink;
    style.flex_basis = basis;
    return self();
}

El&& El::overflow(layout::Overflow x, layout::Overflow y) && {
    style.overflow_x = x;
    style.overflow_y = y;
    return self();
}

El&& El::align_items(layout::AlignItems a) && {
    style.align_items = a;
    return self();
}

El&& El::justify(layout::JustifyContent j) && {
    style.justify_content = j;
    return self();
}

El&& El::pin(std::optional<float> left, std::optional<float> top, std::optional<float> right,
             std::optional<float> bottom) && {
    // An edge that isn't given becomes automatic, which differs from a given 0: that one pins the
    // element to the edge.
    const auto len = [](std::optional<float> v) {
        return v ? Dimension::points(*v) : Dimension::automatic();
    };
    style.position = layout::Position::Absolute;
    // The parameters come as left, top, right, bottom, but the inset is stored as left, right,
    // top, bottom: pin(0, 8, nullopt, nullopt) stores 0, automatic, 8, automatic.
    style.inset = {len(left), len(right), len(top), len(bottom)};
    return self();
}

El&& El::anchor(std::string_view target, AnchorSide side, AnchorAlign along, float gap) && {
    style.position = layout::Position::Absolute;
    // The alignment goes before the side here, the reverse of the parameters. The target is
    // copied, so the caller's string need not outlive the call.
    cold_mut().anchor_ = Anchor{std::string(target), gap, 0, 0, along, side};
    return self();
}

El&& El::offset(float x, float y) && {
    // A NaN or infinite x is stored as 0; y is stored as given.
    cold_mut().offset_ = {std::isfinite(x) ? x : 0.0f, y};
    return self();
}

El&& El::equal_columns(std::uint32_t n) && {
    style.display = layout::Display::Grid;
    // A grid keeps at least one column: n = 0 becomes 1.
    style.grid_columns = std::max<std::uint32_t>(n, 1);
    return self();
}

El&& El::virtual_rows(VirtualRows rows, float extent) && {
    ElCold& cold = cold_mut();
    cold.virtual_rows_ = base::make_rc<VirtualRows>(std::move(rows));
    // The extent is held to 1 or more, so 0 and -4 both become 1. `virtualize` writes the same
    // field with a floor of 0, and the later of the two calls decides it.
    cold.row_extent = std::max(extent, 1.0f);
    needs_measure = 1;
    return self();
}

El&& El::virtualize(float estimate) && {
    cold_mut().row_extent = std::max(estimate, 0.0f);
    needs_measure = 1;
    return self();
}

El&& El::scroll_y(bool follow_bottom) && {
    style.overflow_y = layout::Overflow::Scroll;
    // The mode is kept apart from the style: a later `overflow` call replaces the overflow set
    // above but leaves this mode in place.
    cold_mut().scroll_kind_ = follow_bottom ? ScrollMode::StickToBottom : ScrollMode::Scroll;
    return self();
}

El&& El::cursor(cursor::Cursor c) && {
    handlers_mut().cursor = std::move(c);
    return self();
}

El&& El::animate(quarn_motion::spring::Spring s) && {
    cold_mut().animate_ = s;
    return self();
}

El&& El::width_leads(bool on) && {
    // Turning the flag off on an element without a cold record is skipped, so a default creates no
    // record. Once there is one, the value is written, to undo an earlier call. The setters from
    // here through `scale` guard their defaults the same way.
    if (on || cold_)
        cold_mut().width_leads_ = on;
    return self();
}

El&& El::roll_digits(bool on) && {
    if (on || cold_)
        cold_mut().roll_digits_ = on;
    return self();
}

El&& El::press_feedback(std::uint8_t value) && {
    if (value != 0 || cold_)
        cold_mut().press_feedback_ = value;
    return self();
}

El&& El::press_scale(float factor) && {
    // The neutral value of a factor is 1, not 0: with no cold record, press_scale(1.0f) does
    // nothing while press_scale(0.95f) creates one.
    if (factor != 1.0f || cold_)
        cold_mut().press_scale_ = factor;
    return self();
}

El&& El::rotation(float radians) && {
    if (radians != 0.0f || cold_)
        cold_mut().rotation_ = radians;
    return self();
}

El&& El::scale(float factor) && {
    // One factor fills both halves of the pair, so the element scales evenly.
    if (factor != 1.0f || cold_)
        cold_mut().scale_pair = {factor, factor};
    return self();
}

El&& El::on_copy(std::shared_ptr<const CopyHandler> h) && {
    handlers_mut().copy = std::move(h);
    return self();
}

El&& El::selection_root(bool on) && {
    // Reads the shared record first, so switching off a flag that isn't set doesn't give the
    // element a record of its own.
    if (on || (handlers && handlers->selection_root))
        handlers_mut().selection_root = on;
    return self();
}

El&& El::scroll_x() && {
    cold_mut().scroll_x_ = true;
    return self();
}

El&& El::scroll_edge(float length) && {
    cold_mut().scroll_edge_ = length;
    return self();
}

El&& El::caret_margin(float points) && {
    cold_mut().caret_margin_ = points;
    return self();
}

El&& El::sticky(float offset, std::uint8_t edge, std::uint8_t flag) && {
    // The flag goes before the edge here, the reverse of the parameters. Both are bytes, so the
    // compiler wouldn't notice a swap.
    cold_mut().sticky_ = StickySpec{offset, flag, edge};
    return self();
}

El&& El::reveal_margin(float points) && {
    cold_mut().reveal_margin_ = points;
    return self();
}

El&& El::matched_id(std::string id) && {
    ElCold& k = cold_mut();
    k.matched_id_ = std::move(id);
    // Drops the duration and bounce an earlier call of the other overload may have left, so the
    // last call decides both the id and its spring.
    k.matched_spring_.reset();
    return self();
}

El&& El::matched_id(std::string id, float duration, float bounce) && {
    ElCold& k = cold_mut();
    k.matched_id_ = std::move(id);
    k.matched_spring_ = std::array<float, 2>{duration, bounce};
    return self();
}

El&& El::hover_delays(std::chrono::nanoseconds enter, std::chrono::nanoseconds leave) && {
    // Whole seconds and the nanoseconds past them, each as f32, then added.
    const auto secs = [](std::chrono::nanoseconds d) {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
        // For 1500 ms, whole is 1 s and the rest 500,000,000 ns, so the result is 1 + 0.5 = 1.5.
        return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1e9f;
    };
    // Two zero delays are skipped only when there is no handler record; with one they are written,
    // which clears delays set earlier.
    if (enter.count() || leave.count() || handlers) {
        Handlers& h = handlers_mut();
        h.hover_enter = secs(enter);
        h.hover_leave = secs(leave);
    }
    return self();
}

El&& El::modal_click_outside(bool on) && {
    // Only an element that is already modal changes, so this must follow the call that made it so.
    // After `on_click_outside`, passing false blocks delivery but keeps the handler in its slot.
    if (handlers && handlers->click_outside_mode != ClickOutside::NotModal)
        handlers_mut().click_outside_mode = on ? ClickOutside::Delivered : ClickOutside::Blocked;
    return self();
}

El&& El::transition(const quarn_motion::transition::Transition& t) && {
    cold_mut().transition_ = t;
    return self();
}

El&& El::growth(const growth::GrowthSpec& g) && {
    cold_mut().growth_ = g;
    return self();
}

El&& El::motion(const quarn_motion::layer::MotionSpec& m) && {
    cold_mut().motion_ = m;
    return self();
}

// ---- focus ----

El&& El::focusable(bool on) && {
    focus_mut().focusable = on;
    return self();
}

El&& El::focus_ring(Color c, float width, float offset) && {
    FocusProps& f = focus_mut();
    f.ring = FocusRing{c, width, offset};
    // The ring and its suppression exclude each other: this clears the one, `no_focus_ring` clears
    // the other, and the last call wins.
    f.no_focus_ring = false;
    return self();
}

El&& El::no_focus_ring() && {
    FocusProps& f = focus_mut();
    f.ring.reset();
    f.no_focus_ring = true;
    return self();
}

El&& El::focus_highlight(Color c) && {
    focus_mut().highlight = c;
    return self();
}

El&& El::focus_group() && {
    focus_mut().focus_group = true;
    return self();
}

El&& El::focus_follows() && {
    focus_mut().focus_follows = true;
    return self();
}

El&& El::default_button() && {
    focus_mut().default_button = true;
    return self();
}

El&& El::focus_selected(bool on) && {
    focus_mut().focus_selected = on;
    return self();
}

El&& El::reveal_selected(bool on) && {
    focus_mut().reveal_selected = on;
    return self();
}

El&& El::preserve_focus_on_press(bool on) && {
    focus_mut().preserve_focus_on_press = on;
    return self();
}

El&& El::focus_origin(std::string_view k) && {
    // Stores a copy of the key, so the view passed in may die after the call.
    focus_mut().origin = std::string(k);
    return self();
}

// ---- handler setters: a fresh shared handler in its slot, the old one released ----

El&& El::on_click(HandlerFn<ClickSig> h) && {
    handlers_mut().on_click = std::move(h);
    // A clickable element still in the "group" role becomes a button; another role, set before
    // this call, stays. This happens even when the handler passed is empty.
    if (std::string_view(role_) == "group")
        role_ = "button";
    return self();
}

El&& El::on_double_click(HandlerFn<ClickSig> h) && {
    handlers_mut().on_double_click = std::move(h);
    return self();
}

El&& El::on_drag(HandlerFn<DragSig> h) && {
    handlers_mut().on_drag = std::move(h);
    return self();
}

El&& El::on_resize(HandlerFn<ResizeSig> h) && {
    handlers_mut().on_resize = std::move(h);
    return self();
}

El&& El::on_screen_rect(HandlerFn<LayoutReadSig> h) && {
    // Goes into the layout-read slot, not the one `on_rect` fills, so an element can carry both.
    // This handler gets the rectangle alone, without the handler context.
    handlers_mut().on_layout_read = std::move(h);
    return self();
}

El&& El::on_secondary_click(HandlerFn<PointSig> h) && {
    handlers_mut().on_secondary_click = std::move(h);
    return self();
}

El&& El::on_hover(HandlerFn<HoverSig> h) && {
    handlers_mut().on_hover = std::move(h);
    return self();
}

El&& El::on_selection(HandlerFn<SelectionSig> h) && {
    handlers_mut().on_selection = std::move(h);
    return self();
}

El&& El::on_hover_target(HandlerFn<ClickSig> h) && {
    handlers_mut().on_hover_target = std::move(h);
    return self();
}

El&& El::on_pointer_move(HandlerFn<PointSig> h) && {
    handlers_mut().on_pointer_move = std::move(h);
    return self();
}

El&& El::on_drag_start(HandlerFn<ClickSig> h) && {
    handlers_mut().on_drag_start = std::move(h);
    return self();
}

El&& El::on_drag_end(HandlerFn<DragEndSig> h) && {
    handlers_mut().on_drag_end = std::move(h);
    return self();
}

El&& El::on_window_focus(HandlerFn<ActiveSig> h) && {
    handlers_mut().on_window_focus = std::move(h);
    return self();
}

El&& El::on_rect(HandlerFn<RectSig> h) && {
    handlers_mut().on_rect = std::move(h);
    return self();
}

El&& El::on_scroll_end(HandlerFn<FlagSig> h) && {
    handlers_mut().on_scroll_end = std::move(h);
    return self();
}

El&& El::on_scroll_past(float threshold, HandlerFn<FlagSig> h) && {
    // One handlers_mut call serves both writes, so the handler and its threshold land in the same
    // record and a second call replaces the two together.
    Handlers& hs = handlers_mut();
    hs.on_scroll_past = std::move(h);
    hs.scroll_past_threshold = threshold;
    return self();
}

El&& El::on_scroll(HandlerFn<ScrollSig> h) && {
    handlers_mut().on_scroll = std::move(h);
    return self();
}

El&& El::on_visible_rows(HandlerFn<RowsSig> h) && {
    handlers_mut().on_visible_rows = std::move(h);
    return self();
}

El&& El::on_link(HandlerFn<LinkSig> h) && {
    handlers_mut().on_link = std::move(h);
    return self();
}

El&& El::on_link_secondary(HandlerFn<LinkPointSig> h) && {
    handlers_mut().on_link_secondary = std::move(h);
    return self();
}

El&& El::on_click_outside(HandlerFn<ClickSig> h) && {
    Handlers& r = handlers_mut();
    r.on_click_outside = std::move(h);
    // Overrides a mode of Blocked set earlier; to hold a handler but block it, call
    // `modal_click_outside` with false afterwards.
    r.click_outside_mode = ClickOutside::Delivered;
    return self();
}

El&& El::inert(bool on) && {
    // Tests the flag itself, not just whether a cold record exists, so inert(false) writes only
    // when the flag was on. `disabled` and `window_drag` do the same.
    if (on || cold().inert_)
        cold_mut().inert_ = on;
    return self();
}

El&& El::disabled(bool on) && {
    if (on || cold().disabled_)
        cold_mut().disabled_ = on;
    return self();
}

El&& El::window_drag(bool on) && {
    if (on || cold().window_drag_)
        cold_mut().window_drag_ = on;
    return self();
}

El&& El::tab_index(std::int32_t index) && {
    // Sets the order only; `focusable` is a separate flag that this call leaves as it was.
    focus_mut().tab_index = index;
    return self();
}

} // namespace quarn::el
