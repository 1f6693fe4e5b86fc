/*
 * Takes key presses, releases, modifier changes, input-method text and pastes from the window to
 * whatever should hear them. The entry functions mostly queue an action, so that input is handled
 * in the order it came; the dispatch functions handle one action at its turn, and `handle_key`
 * offers a press to one listener after another until one takes it. They share `rt.keyboard.keys`,
 * which remembers held keys, so that repeats after a focus move and releases of keys used by the
 * input method are dropped. Handlers run with the program's state and a context; contexts made for
 * a part of the work are merged into the caller's afterwards.
 */
#include "quarn/quarn/runtime/keyboard/keys.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/clipboard/content.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/keyboard/group_nav.hpp"
#include "quarn/quarn/runtime/keyboard/playground_keys.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/selection/copy.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/select_all.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::runtime::keys {

namespace {

using quarn::keys::Key;
using quarn::keys::KeyKind;

// Presses of these keys neither replace the press record nor count as key presses, so pressing
// Shift while Enter is held does not make the runtime forget the Enter.
bool is_modifier_code(Code c) {
    switch (c) {
    case Code::CapsLock:
    case Code::ControlLeft:
    case Code::ControlRight:
    case Code::MetaLeft:
    case Code::MetaRight:
    case Code::ShiftLeft:
    case Code::ShiftRight:
    case Code::Fn:
    case Code::AltLeft:
    case Code::AltRight:
        return true;
    default:
        return false;
    }
}

// The keys whose press is remembered together with the focus it had, see `check_press_record`.
// `is_activation_key` asks the same of the key's value, for presses that come without a physical
// code.
bool is_activation_code(Code c) {
    return c == Code::Enter || c == Code::Space || c == Code::NumpadEnter || c == Code::Escape;
}

bool is_activation_key(const Key& k) {
    return k.kind() == KeyKind::Enter || k.kind() == KeyKind::Escape ||
           (k.kind() == KeyKind::Text && k.text() == " ");
}

// No Super, Alt, Control or Command; Shift may be held.
bool no_command_modifiers(const KeyEvent& e) {
    return !e.mods.logo() && !e.mods.alt() && !e.mods.control() && !e.mods.command();
}
bool no_modifiers(const KeyEvent& e) { return no_command_modifiers(e) && !e.mods.shift(); }

// A handler slot holding another signature is a programming error, as a handler of another
// state type is.
template <class Sig>
const el::Handler<Sig>& typed(const el::AnyHandler& h) {
    // The cast gives null for an empty slot as well as for another signature, so callers test that
    // the slot is filled before they come here.
    const auto* t = dynamic_cast<const el::Handler<Sig>*>(h.get());
    KESTRIN_ASSERT(t, "a keyboard handler slot holds a handler of another kind");
    return *t;
}

// For an input already known to have its edit state, as `focused_input` makes sure. Where the
// state may be gone, use `edit_of`, which answers null instead of asserting.
edit::TextEdit& edit_state(const RuntimeCore& rt, const el::BoundInput& input) {
    edit::TextEdit* edit = typed<el::EditSig>(input.state_accessor).call(rt.state);
    KESTRIN_ASSERT(edit, "a bound input's accessor gave no edit state");
    return *edit;
}

// Focus is kept as a key path, not as an index, so the node is looked up afresh; none when nothing
// has focus or the path finds no node.
std::optional<std::size_t> focused_node(const RuntimeCore& rt) {
    if (!rt.focus.key)
        return std::nullopt;
    return hit::node_by_key(rt, *rt.focus.key);
}

bool takes_focus(const RuntimeCore& rt, std::size_t i) {
    return focus::is_candidate(rt.nodes[i]) && focus::can_focus(rt, i);
}

// A declining handler leaves nothing folded behind it.
bool declined(el_tx::Tx& cx) {
    cx.repeat_update = false;
    return false;
}

// Step 6: the focused element's key handler, then its ancestors', innermost first.
bool run_key_chain(RuntimeCore& rt, std::size_t focused, const KeyEvent& event, el_tx::Tx& cx) {
    // The handlers are gathered before the first one runs, so the walk up the tree does not depend
    // on anything a handler changes.
    std::vector<el::AnyHandler> chain;
    for (std::optional<std::size_t> i = focused; i; i = types::parent_of(rt.nodes, *i)) {
        const Node& n = rt.nodes[*i];
        // An inert or exiting node ends the walk, not just its own turn: ancestors further out do
        // not hear the key either.
        if (n.flags.inert || hit::is_exiting(rt, *i))
            break;
        if (n.focus && n.focus->key_handler)
            chain.push_back(n.focus->key_handler);
    }
    for (const el::AnyHandler& h : chain) {
        if (typed<el::KeySig>(h).call(rt.state, event, cx))
            return true;
        declined(cx);
    }
    return false;
}

bool call_key_callback(RuntimeCore& rt, const KeyEvent& event, el_tx::Tx& cx, bool log) {
    if (!rt.keyboard.keys.key_callback)
        return false;
    // With the playground open, the callback hears keys on what is shown, or not at all.
    const std::optional<el::HandlerState> state = key_callback_state(rt);
    if (!state)
        return declined(cx);
    // Called through a local copy, so the callable that is running stays whole even if the call
    // sets another one in its place.
    const KeyCallback callback = rt.keyboard.keys.key_callback;
    if (callback(*state, event, cx)) {
        if (log)
            note_event(rt, [&] { return "key " + event.key.debug(); });
        return true;
    }
    return declined(cx);
}

// The program's gate turned the press away: it reaches nothing.
bool refused(RuntimeCore& rt, const KeyEvent& event) {
    if (!rt.keyboard.keys.key_gate)
        return false;
    const std::optional<el::HandlerState> state = key_callback_state(rt);
    // Without a state to show the gate there is no refusal: the press goes on and the gate is not
    // asked.
    if (!state || rt.keyboard.keys.key_gate(*state))
        return false;
    note_event(rt, [&] { return "key refused " + event.key.debug(); });
    return true;
}

// Tab and Shift+Tab: the next or previous stop, wrapping; false when there is none.
bool traverse(RuntimeCore& rt, bool back, el_tx::Tx& cx) {
    // The links of the focused text come first, one stop each, before the next element.
    if (const auto i = focused_node(rt); i && rt.focus.link && rt.nodes[*i].text) {
        const std::size_t count = rt.nodes[*i].text->links.size();
        const std::size_t at = *rt.focus.link;
        // With three links, Tab goes 0, 1, 2 and then on to the next element; Shift+Tab from 0
        // leaves backwards. The index may be larger than the text's links now allow: at 5 with
        // three links, 4 < 3 fails and focus leaves the text instead of landing on a link that is
        // not there.
        if (back && at > 0 && at - 1 < count) {
            rt.focus.link = at - 1;
            return true;
        }
        if (!back && at + 1 < count) {
            rt.focus.link = at + 1;
            return true;
        }
    }
    const std::vector<std::size_t> stops = tab_stops(rt);
    if (stops.empty())
        return rt.focus.modal_root.has_value();
    std::optional<std::size_t> at;
    if (rt.focus.key)
        for (std::size_t k = 0; k < stops.size(); ++k)
            if (rt.nodes[stops[k]].path.view() == *rt.focus.key)
                at = k;
    std::size_t target;
    // With no current stop, Tab starts at the first and Shift+Tab at the last. Otherwise the sum
    // keeps the unsigned position from passing below zero: with 4 stops, back from 0 is (0 + 3) %
    // 4 = 3.
    if (!at)
        target = back ? stops.size() - 1 : 0;
    else
        target = back ? (*at + stops.size() - 1) % stops.size() : (*at + 1) % stops.size();
    const std::string key(rt.nodes[stops[target]].path.view());
    focus::set_focus(rt, key, true);
    cx.push_focus(key);
    rt.focus.link.reset();
    // Into a text with links: its first link, or its last coming back.
    if (const Node& n = rt.nodes[stops[target]]; n.text && !n.text->links.empty())
        rt.focus.link = back ? n.text->links.size() - 1 : 0;
    return true;
}

// The context-menu key, or Shift+F10, with no other modifier.
bool is_context_menu_key(const KeyEvent& e) {
    if (e.mods.command() || e.mods.logo() || e.mods.control() || e.mods.alt())
        return false;
    const KeyKind kind = e.key.kind();
    return kind == KeyKind::ContextMenu ||
           (kind == KeyKind::Function && e.key.function_number() == 10 && e.mods.shift());
}

// The context menu of the focused element, as a secondary click at its bottom-left corner on
// the nearest element that has one.
bool open_context_menu(RuntimeCore& rt, el_tx::Tx& cx) {
    const std::optional<std::size_t> focused = focused_node(rt);
    // A text input qualifies even when it is no focus candidate by itself, but `can_focus` has to
    // accept the node in either case.
    if (!focused || !(focus::is_candidate(rt.nodes[*focused]) || rt.nodes[*focused].input) ||
        !focus::can_focus(rt, *focused))
        return false;
    const bool modal = rt.focus.modal_root.has_value();
    std::optional<std::size_t> owner;
    for (std::optional<std::size_t> i = focused; i; i = types::parent_of(rt.nodes, *i)) {
        const Node& n = rt.nodes[*i];
        // The search for an owner may not climb out of an open modal or through an inert node, so
        // a menu behind the modal cannot be opened from inside it.
        if (n.flags.inert || (modal && !hit::in_modal_scope(rt, *i)))
            break;
        if (n.handlers && n.handlers->on_secondary_click) {
            owner = i;
            break;
        }
    }
    if (!owner)
        return false;
    const Node& n = rt.nodes[*focused];
    float x = n.rect.x, bottom = n.rect.bottom();
    // The rectangle as painted is preferred to the laid-out one. The list may be shorter than the
    // nodes, and a rectangle with neither width nor height says nothing, so in both cases the
    // laid-out corner stands.
    if (*focused < rt.paint.painted_rects.size()) {
        const geometry::Rect& d = rt.paint.painted_rects[*focused];
        if (d.width > 0 || d.height > 0) {
            x = d.x;
            bottom = d.bottom();
        }
    }
    // The handler gets the corner twice: as `own_point` gives it for the owner, and as the `x` and
    // `bottom` worked out above.
    const action::Point own = pointer::own_point(rt, *owner, x, bottom);
    const std::string path(rt.nodes[*owner].path.view());
    const el::HandlerFn<el::PointSig> handler = rt.nodes[*owner].handlers->on_secondary_click;
    note_event(rt, [&] { return "secondary press " + path; });
    handler->call(rt.state, el::PointF{own.x, own.y}, el::PointF{x, bottom}, cx);
    return true;
}

bool can_page_scroll(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (types::scroll_mode(n) == types::ScrollMode::None || n.flags.inert || hit::is_exiting(rt, i) ||
        !hit::in_modal_scope(rt, i))
        return false;
    // Only a node with a scroll state and more than half a point to scroll qualifies. `page_keys`
    // relies on this when it fetches the state with `at`, which throws when there is none.
    const auto it = rt.scroll.states.find(n.stamp);
    return it != rt.scroll.states.end() && it->second.max_y > 0.5;
}

std::optional<std::size_t> page_scroller_from(const RuntimeCore& rt, std::optional<std::size_t> i) {
    for (; i; i = types::parent_of(rt.nodes, *i))
        if (can_page_scroll(rt, *i))
            return i;
    return std::nullopt;
}

// The container page keys scroll: around the focused element (or the nearest element its key
// path still names), else under the pointer, else the first that can scroll.
std::optional<std::size_t> page_container(const RuntimeCore& rt) {
    if (rt.focus.key) {
        std::string_view path = *rt.focus.key;
        // When the focused element has gone, its path is shortened one step at a time until it
        // names a node with a scroller at or around it, so the page keys keep scrolling the place
        // the user was in.
        while (!path.empty()) {
            if (const auto at = hit::node_by_key(rt, path))
                if (const auto c = page_scroller_from(rt, at))
                    return c;
            path = types::parent_path(path);
        }
    }
    if (rt.pointer.inside) {
        // The last match in tree order wins, so a scroller nested in another is preferred to the
        // outer one. It may itself have nothing to scroll; `page_scroller_from` then climbs to an
        // ancestor that has.
        std::optional<std::size_t> under;
        for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
            const Node& n = rt.nodes[i];
            if (types::vertical_scroller(n) && !n.flags.inert && !hit::is_exiting(rt, i) &&
                hit::in_modal_scope(rt, i) && hit::node_contains(rt, i, rt.pointer.x, rt.pointer.y))
                under = i;
        }
        if (const auto c = page_scroller_from(rt, under))
            return c;
    }
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (can_page_scroll(rt, i))
            return i;
    return std::nullopt;
}

// Home, End, PageUp and PageDown scroll a container: by 90 % of its height a page, to either
// end for Home and End. The end of a container that sticks to its bottom pins it there.
bool page_keys(RuntimeCore& rt, const KeyEvent& event) {
    const KeyKind kind = event.key.kind();
    if (event.mods.logo() || event.mods.alt() || event.mods.control() ||
        (kind != KeyKind::Home && kind != KeyKind::End && kind != KeyKind::PageUp &&
         kind != KeyKind::PageDown))
        return false;
    const std::optional<std::size_t> c = page_container(rt);
    if (!c)
        return false;
    hover::interrupt_motion(rt);
    const Node& n = rt.nodes[*c];
    scroll::ScrollState& s = rt.scroll.states.at(n.stamp);
    const double h = n.rect.height;
    const double m = std::max(s.max_y, 0.0);
    // With a height of 400, `y` at 100 and a range of 300, PageDown asks for 100 + 360 = 460 and
    // the clamp below makes it 300.
    double y = s.y;
    if (kind == KeyKind::PageDown)
        y += 0.9 * h;
    else if (kind == KeyKind::PageUp)
        y -= 0.9 * h;
    else
        y = kind == KeyKind::Home ? 0.0 : m;
    s.y = std::clamp(y, 0.0, m);
    // Any movement under way is ended, or it would carry the container off the position just set.
    s.momentum_y = 0;
    s.glide_y_active = false;
    s.target_set = false;
    s.user_scrolled = true;
    // Half a point of tolerance counts as the end. Paging up from the end of a sticking container
    // clears the pin unless the position stays within that half point.
    s.pinned = types::scroll_mode(n) == types::ScrollMode::StickToBottom && s.y >= m - 0.5;
    note_event(rt, [&] { return "page " + event.key.debug(); });
    return true;
}

// The focused input's edit state, with the input's line mode and secrecy copied in.
edit::TextEdit& prepared_edit(RuntimeCore& rt, std::size_t focused) {
    const el::BoundInput& input = *rt.nodes[focused].input;
    edit::TextEdit& edit = edit_state(rt, input);
    edit.line_mode = input.single_line ? edit::model::LineMode::SingleLine : edit::model::LineMode::MultiLine;
    // Secrecy is only switched on here: an edit state that is already secure stays so even when
    // the input does not ask for it.
    if (input.edit.secure && !edit.secure)
        edit.set_secure(true);
    return edit;
}

// After an edit of the focused input: the rebuild, the change handler when the text changed
// (`before` is the text as it was, kept only when there is one), the copy, the submit.
void after_edit(RuntimeCore& rt, std::size_t focused, edit::TextEdit& edit,
                const std::optional<base::SecretString>& before, const edit::KeyOutcome& outcome,
                el_tx::Tx& cx) {
    const el::BoundInput& input = *rt.nodes[focused].input;
    cx.state_changed = true;
    rt.keyboard.keys.input_edited = true;
    // A key that only moves the cursor leaves the text equal and calls no change handler. `before`
    // exists only when there is an `on_change`, so the slot is known to be filled here.
    if (before && before->view() != edit.text()) {
        typed<el::ClickSig>(input.on_change).call(rt.state, cx);
        edit.edited = true;
    }
    if (outcome.copied)
        cx.copy_text(outcome.copied->view());
    if (outcome.submit) {
        if (input.on_submit) {
            note_event(rt, [&] { return "submit " + std::string(rt.nodes[focused].path.view()); });
            // Cleared just before the call, so that afterwards the flag tells what the submit
            // handler itself asked for; `input_edited` still records the edit.
            cx.state_changed = false;
            typed<el::ClickSig>(input.on_submit).call(rt.state, cx);
        } else {
            focus::press_default_button(rt, cx);
        }
    }
}

std::optional<base::SecretString> text_before(const RuntimeCore& rt, std::size_t focused,
                                              const edit::TextEdit& edit) {
    // Copying the whole text on each key is spared when nobody listens for changes. The copy is a
    // `SecretString` because the field may hold a password.
    if (!rt.nodes[focused].input->on_change)
        return std::nullopt;
    return base::SecretString(edit.text());
}

// The focused input's text as it was laid out for the last frame, for the editor's moves by
// visual line (Home, End, Up, Down); offsets are those of the text shown.
class ShownLines final : public edit::LineLayout {
  public:
    explicit ShownLines(const text::paragraph::Paragraph& layout) : layout_(layout) {}
    std::uint64_t line_edge(std::uint64_t offset, bool forward) const override {
        return text::cursor::line_edge(layout_, offset, forward);
    }
    std::optional<std::uint64_t> vertical_move(std::uint64_t offset, bool down) const override {
        return text::cursor::vertical_move(layout_, offset, down);
    }

  private:
    // Held by reference, so the object must not outlive the node's cached layout; `edit_text`
    // makes one for a single call of the editor.
    const text::paragraph::Paragraph& layout_;
};

// The text-editing step: the key goes to the focused input's edit state.
bool edit_text(RuntimeCore& rt, std::size_t focused, const KeyEvent& event, bool repeat, el_tx::Tx& cx) {
    edit::TextEdit& edit = prepared_edit(rt, focused);
    const std::optional<base::SecretString> before = text_before(rt, focused, edit);
    const Node& n = rt.nodes[focused];
    // Stays empty when the text on the screen differs from the editor's, as with text being
    // composed or a hidden secret: offsets into the one would then be wrong in the other, and the
    // editor gets null instead.
    std::optional<ShownLines> lines;
    // Only while the laid-out text is still the edit state's own (shown as it is).
    if (n.text && n.text_cache && n.text_cache->layout && !edit.preedit && !(edit.secure && !edit.revealed) &&
        n.text->source_text() == edit.text())
        lines.emplace(*static_cast<const text::paragraph::Paragraph*>(n.text_cache->layout.get()));
    edit::KeyOutcome outcome = edit.key(event, lines ? &*lines : nullptr);
    // A held Enter submits once, on the press; its repeats still reach the editor but their submit
    // is dropped.
    if (repeat)
        outcome.submit = false;
    after_edit(rt, focused, edit, before, outcome, cx);
    return true;
}

// Step 12.3: the focused element's own keys (steps, Home and End, a combobox, moves inside a
// focus group, activation).
std::optional<bool> focused_element_keys(RuntimeCore& rt, std::size_t focused, const KeyEvent& event,
                                         bool repeat, bool visible_before, el_tx::Tx& cx) {
    const Node& n = rt.nodes[focused];
    const KeyKind kind = event.key.kind();
    // A step handler comes before everything else the element does: Up and Right are +1, Down and
    // Left are -1, and the page keys are ten steps. Other keys, such as Space, fall through to the
    // group and activation below.
    if (n.focus && n.focus->step_handler) {
        const el::AnyHandler step = n.focus->step_handler;
        if (kind == KeyKind::Home || kind == KeyKind::End) {
            // Without a handler of its own for Home and End, the stepper hands the key back at
            // once. It skips the focus group below and may end up scrolling the page.
            if (n.focus->home_end_handler) {
                const el::AnyHandler home_end = n.focus->home_end_handler;
                typed<el::HomeEndSig>(home_end).call(rt.state, kind == KeyKind::End, cx);
                return true;
            }
            return std::nullopt;
        }
        std::int32_t by = 0;
        if (kind == KeyKind::Right || kind == KeyKind::Up)
            by = 1;
        else if (kind == KeyKind::Left || kind == KeyKind::Down)
            by = -1;
        else if (kind == KeyKind::PageUp)
            by = 10;
        else if (kind == KeyKind::PageDown)
            by = -10;
        if (by != 0) {
            typed<el::StepSig>(step).call(rt.state, by, cx);
            return true;
        }
    }
    const bool bound = n.input && n.input->state_accessor;
    // Up and Down click a combobox that has no editor of its own. A repeat is taken without
    // another click, so holding the key does not click it over and over.
    if (n.role && std::string_view(n.role) == "combobox" && !bound &&
        (kind == KeyKind::Up || kind == KeyKind::Down)) {
        if (!repeat && n.handlers && n.handlers->on_click) {
            const el::HandlerFn<el::ClickSig> click = n.handlers->on_click;
            click->call(rt.state, cx);
        }
        return true;
    }
    // In a bound input arrows and letters belong to the text, so the group is asked only for other
    // elements; none from it lets the key go on to activation.
    if (!bound)
        if (const auto group = focus::focus_group_of(rt.nodes, focused))
            if (const auto took = group_navigation(rt, *group, focused, event, visible_before, cx))
                return took;
    const bool space = kind == KeyKind::Text && event.key.text() == " ";
    // Space activates the element wherever it is; Enter does so only where `has_item_focus` holds,
    // as elsewhere it is meant for the default button.
    if (!bound && (space || (kind == KeyKind::Enter && focus::has_item_focus(rt, focused)))) {
        // An element with a highlight whose ring was hidden before this press, and whose focus did
        // not come from hovering, takes the key without being clicked. A repeat is likewise taken
        // without a click.
        if (visible_before || rt.focus.from_hover || !n.focus || !n.focus->highlight) {
            if (!repeat && n.handlers && n.handlers->on_click) {
                const el::HandlerFn<el::ClickSig> click = n.handlers->on_click;
                note_event(rt, [&] { return "press " + std::string(n.path.view()); });
                click->call(rt.state, cx);
            }
        } else {
            rt.focus.visible = false;
        }
        return true;
    }
    return std::nullopt;
}

// Whether the press goes on to the text-editing step.
bool goes_to_editor(const RuntimeCore& rt, const KeyEvent& event, std::optional<std::size_t> input) {
    switch (event.key.kind()) {
    case KeyKind::PageUp:
    case KeyKind::PageDown:
    case KeyKind::Tab:
    case KeyKind::Function:
    case KeyKind::ContextMenu:
    case KeyKind::Modifier:
        return false;
    case KeyKind::Command: {
        const char32_t c = event.key.command_char();
        if (c == U'a' || c == U'c' || c == U'x' || c == U'z')
            return true;
        if ((c == U'b' || c == U'i' || c == U'u') && input)
            return edit_state(rt, *rt.nodes[*input].input).format_chord(event).has_value();
        return false;
    }
    case KeyKind::Text:
        // Text typed with Control held goes to the editor only when it is one of the editor's
        // control bindings; otherwise it stays free for the window's callback.
        return !event.mods.logo() && (!event.mods.control() || event.control_binding().has_value());
    default:
        return true;
    }
}

void dismiss_tooltip(RuntimeCore& rt) {
    // Suppression is set only when a tooltip was shown or had an element to show for, so keys
    // pressed with no tooltip around do not hold back a later one.
    if (rt.pointer.tooltip.key || rt.pointer.tooltip.shown) {
        rt.pointer.tooltip.suppress = true;
        rt.pointer.tooltip.shown = false;
        rt.pointer.tooltip.text.clear();
    }
}

// What the runtime keeps of a modifier change at once, before any handler hears it.
void apply_change(RuntimeCore& rt, const ModifierChange& change) {
    KeyState& k = rt.keyboard.keys;
    switch (change.kind) {
    case ModifierChange::Kind::Key:
        k.modifiers = change.flags;
        if (change.pressed)
            dismiss_tooltip(rt);
        break;
    case ModifierChange::Kind::State:
        k.modifiers = change.flags;
        k.shift_held = change.flags.shift();
        break;
    case ModifierChange::Kind::Clear:
        k.modifiers = {};
        k.shift_held = false;
        dismiss_tooltip(rt);
        break;
    }
}

// A press of the Escape key while the pointer drags an element cancels the drag, and the key
// goes no further.
bool escape_cancels_press(RuntimeCore& rt, const ModifierChange& change) {
    // `cancel_press` acts as well as answers, so it has to stay last: it may run only once the
    // change is known to be a press of Escape.
    return change.kind == ModifierChange::Kind::Key && change.pressed && change.code == Code::Escape &&
           pointer::cancel_press(rt);
}

// The focused element's modifier handler hears the change first; true when it took it.
bool offer_modifiers(RuntimeCore& rt, const ModifierChange& change, el_tx::Tx& cx) {
    const std::optional<std::size_t> focused = focused_node(rt);
    if (!focused || !rt.nodes[*focused].focus || !rt.nodes[*focused].focus->modifier_handler)
        return false;
    const el::AnyHandler handler = rt.nodes[*focused].focus->modifier_handler;
    // The handler gets a context of its own, so that on a refusal its `repeat_update` can be
    // dropped without touching what the caller's context already holds. Everything else it asked
    // for is merged even then.
    el_tx::Tx sub = for_runtime(rt);
    sub.repeat = change.kind == ModifierChange::Kind::Key && change.repeat;
    const bool took = typed<el::ModifiersSig>(handler).call(rt.state, change.flags, sub);
    if (!took)
        sub.repeat_update = false;
    quarn::action::merge(cx, std::move(sub));
    return took;
}

// The menu bar's command for a key equivalent runs only when no handler took the key: an
// item's action once per press and per repeat, the window commands not again on a repeat.
bool perform_menu_command(action::MenuCommand menu, bool handled, bool repeat, el_tx::Tx& cx) {
    using Kind = action::MenuCommand::Kind;
    if (menu.kind == Kind::None || handled || (repeat && menu.kind != Kind::Item))
        return false;
    switch (menu.kind) {
    case Kind::CloseWindow:
        cx.close_window();
        break;
    case Kind::Minimise:
        cx.menu_window_command = true;
        break;
    default:
        // An item with no action still counts as performed, so its key equivalent is reported as
        // taken.
        if (menu.action)
            (*menu.action)();
        break;
    }
    return true;
}

} // namespace

// ---- entry ----

bool key_down(RuntimeCore& rt, KeyEvent event) {
    dismiss_tooltip(rt);
    // Escape during a drag only cancels the drag.
    if (event.key.kind() == KeyKind::Escape && pointer::cancel_press(rt))
        return true;
    rt.actions.push(action::KeyPress{std::move(event), 0});
    return true;
}

// A release is queued when something may hear it and judged once, at its turn:
// `dispatch_key_release` drops those of presses the input method or a handler absorbed.
bool key_up(RuntimeCore& rt, KeyEvent event) {
    // With an empty queue, no rebuild due and no key-up handler, the release is dropped here.
    // Waiting work alone is enough to queue it, since it has to follow the presses ahead of it.
    if (rt.actions.empty() && !rt.state_changed && !rt.keyboard.keys.has_key_up_handlers)
        return false;
    rt.actions.push(action::KeyRelease{std::move(event)});
    return true;
}

// Three ways lead on from here: Escape may cancel a drag; a release without a key event, or a bare
// state change, goes to `modifiers_changed`, which may handle it at once; everything else is
// queued as one action. The change and its key event travel together, so the modifier handler
// hears the change before the key is dispatched.
bool key_down_with_modifiers(RuntimeCore& rt, ModifierChange change, std::optional<KeyEvent> event,
                             char32_t base_character, action::MenuCommand menu) {
    const bool key_change = change.kind == ModifierChange::Kind::Key;
    if (escape_cancels_press(rt, change))
        return true;
    if (!event && ((key_change && !change.pressed) || change.kind == ModifierChange::Kind::State))
        return modifiers_changed(rt, change);
    if (!key_change || change.pressed)
        dismiss_tooltip(rt);
    action::KeyInput input;
    input.change = change;
    if (event)
        input.entry = action::KeyInputEntry{std::move(menu), std::move(*event), base_character};
    rt.actions.push(std::move(input));
    return true;
}

// Unlike `modifiers_changed`, this does not dispatch at once even when nothing waits. The flags
// are recorded first, so they are right even when Escape ends a drag and nothing is queued.
void apply_modifier_state(RuntimeCore& rt, ModifierChange change) {
    apply_change(rt, change);
    if (escape_cancels_press(rt, change))
        return;
    rt.actions.push(action::KeyInput{std::nullopt, change});
}

bool modifiers_changed(RuntimeCore& rt, ModifierChange change) {
    apply_change(rt, change);
    // Behind waiting work, or when a tracked modifier key moves, the change waits its turn so
    // the handlers hear changes in the order they happened.
    if (rt.keyboard.keys.modifier_keys.pending(change) || !rt.actions.empty() || rt.state_changed) {
        // The answer is true only when this push is the first in the queue; with work already
        // waiting it is false, though the change is queued all the same.
        const bool was_empty = rt.actions.empty();
        rt.actions.push(action::KeyInput{std::nullopt, change});
        return was_empty;
    }
    // Nothing waits: views that follow the modifiers hear the change now, not a frame later,
    // and what the handlers ask of the runtime (the clipboard, a menu, the window) happens now
    // too. The rest of their context joins the window's, for the next frame.
    el_tx::Tx cx = for_runtime(rt);
    const bool handled = dispatch_key_input(rt, action::KeyInput{std::nullopt, change}, cx);
    if (rt.carry_out_requests)
        rt.carry_out_requests(rt, cx);
    // Read before the merge on the next line moves the context away.
    const bool repeat_update = cx.repeat_update;
    quarn::action::merge(rt.tx, std::move(cx));
    // A handler that asked for a repeat update gets the live refresh and a higher count; any other
    // handled change marks the state as changed.
    if (handled && repeat_update) {
        ++rt.keyboard.repeat_updates;
        rt.live_refresh = true;
    } else if (handled) {
        rt.state_changed = true;
    }
    return handled;
}

// ---- dispatch ----

bool check_press_record(RuntimeCore& rt, Code physical, const KeyEvent* event, bool repeat) {
    std::optional<PressRecord>& record = rt.keyboard.keys.press_record;
    // The answer is true when a repeat must be dropped: the key was pressed with one element
    // focused and another has focus now. If Enter opens a dialog and focus moves into it, the
    // repeats of that Enter do not press the dialog's button.
    if (repeat) {
        if (!record)
            return false;
        if (physical == Code::Unidentified) {
            // Without a physical code the repeat is matched to the record by the key's value. If
            // only one side has a value they cannot be the same press, and the repeat goes on as
            // an ordinary one.
            if (record->key) {
                if (!event || !(event->key == *record->key))
                    return false;
            } else if (event) {
                return false;
            }
        } else if (record->physical != physical) {
            return false;
        }
        // No focus then and none now counts as unmoved; focus gained or lost since the press
        // counts as moved.
        const std::optional<std::string>& now = rt.focus.key;
        if (!record->focus_key && !now)
            return false;
        if (!record->focus_key || !now)
            return true;
        return *record->focus_key != *now;
    }
    // A modifier leaves the record as it is, while any other key that is not an activation key
    // clears it below.
    if (is_modifier_code(physical) || (event && event->key.kind() == KeyKind::Modifier))
        return false;
    const bool by_code = is_activation_code(physical);
    const bool by_value = event && is_activation_key(event->key);
    if (by_code || by_value) {
        PressRecord r;
        r.focus_key = rt.focus.key;
        if (event)
            r.key = event->key;
        r.physical = physical;
        record = std::move(r);
    } else {
        record.reset();
    }
    return false;
}

// Keeps the books that `dispatch_key_release` settles later. A press while text is being composed
// belongs to the input method and is counted as absorbed; repeats are not counted, since a held
// key is released only once.
void note_key_press(RuntimeCore& rt, bool repeat) {
    KeyState& k = rt.keyboard.keys;
    if (ime_composing(rt)) {
        if (!repeat)
            ++k.absorbed_presses;
        k.swallow_release = true;
        return;
    }
    if (repeat)
        return;
    // An ordinary new press clears what is left from an earlier composition, or its own release
    // would be swallowed.
    k.absorbed_presses = 0;
    k.swallow_release = false;
    k.press_target = rt.focus.key;
    // Counts the presses whose release is still due. With two keys down the count is 2, and the
    // target survives the first release and is forgotten at the second.
    ++k.press_target_count;
}

// The gate comes first, so a refused press leaves no record and no release target behind. Next the
// repeats that outlived a focus move are dropped, and only then is the press counted and handled.
bool dispatch_key_press(RuntimeCore& rt, KeyEvent event, bool repeat, el_tx::Tx& cx) {
    if (refused(rt, event))
        return false;
    if (check_press_record(rt, Code::Unidentified, &event, repeat))
        return false;
    if (event.key.kind() != KeyKind::Modifier)
        note_key_press(rt, repeat);
    return handle_key(rt, event, repeat, cx);
}

// Handles a modifier change and the key event that may come with it, in that order. Held-key
// records are brought up to date first; then the focused element hears the change, and the key
// goes on only if the change was not taken.
bool dispatch_key_input(RuntimeCore& rt, action::KeyInput input, el_tx::Tx& cx) {
    KeyState& k = rt.keyboard.keys;
    const ModifierChange& change = input.change;
    const bool key_change = change.kind == ModifierChange::Kind::Key;
    const Code physical = key_change ? change.code : Code::Unidentified;
    // Clearing the modifiers also forgets the presses that were held, so no later release is
    // matched to an old target or counted against an old composition.
    if (change.kind == ModifierChange::Kind::Clear) {
        k.press_target.reset();
        k.press_target_count = 0;
        k.absorbed_presses = 0;
        k.swallow_release = false;
    } else if (key_change && change.pressed) {
        if (input.entry && refused(rt, input.entry->event))
            return false;
        if (check_press_record(rt, physical, input.entry ? &input.entry->event : nullptr, change.repeat))
            return false;
        if (!is_modifier_code(physical))
            note_key_press(rt, change.repeat);
    } else if (key_change) {
        // Letting go of the recorded key ends its record, so the repeats of a later press are not
        // compared with the old focus.
        if (k.press_record && k.press_record->physical == physical)
            k.press_record.reset();
        // A release that brings no key event does not pass through `dispatch_key_release`, so the
        // absorbed press is taken off the count here, stopping at zero.
        if (!input.entry && !is_modifier_code(physical) && ime_composing(rt))
            k.absorbed_presses -= k.absorbed_presses > 0 ? 1 : 0;
    }

    // Modifier keys that went down or up, offered as key events when the window asks for them.
    const bool took_change = offer_modifiers(rt, change, cx);
    bool handled = took_change;
    const bool altgr = false;
    // `apply` runs even when the window wants no modifier events, so the tracker keeps up with the
    // keys; only the delivery is skipped. Presses go to the window's callback and releases to the
    // key-up handlers.
    for (KeyEvent& synthetic : k.modifier_keys.apply(change, took_change, altgr)) {
        if (!k.modifier_events)
            continue;
        el_tx::Tx sub = for_runtime(rt);
        sub.physical_key = static_cast<std::uint8_t>(physical);
        if (synthetic.key.pressed() ? call_key_callback(rt, synthetic, sub, true)
                                    : dispatch_key_release(rt, synthetic, sub))
            handled = true;
        quarn::action::merge(cx, std::move(sub));
    }
    // The focused element took the change: the key that came with it goes no further, neither
    // to the key handlers nor to the menu bar.
    if (took_change || !input.entry)
        return handled;

    el_tx::Tx sub = for_runtime(rt);
    sub.physical_key = static_cast<std::uint8_t>(physical);
    sub.base_character = input.entry->base_character;
    bool took = false;
    if (key_change && !change.pressed) {
        took = dispatch_key_release(rt, input.entry->event, sub);
    } else if (const KeyEvent& e = input.entry->event;
               e.key.kind() == KeyKind::Command && e.key.command_char() == U'v' && paste_target_ready(rt)) {
        // The clipboard answers later, as a paste for the field focused now (none: the window).
        PasteTarget target;
        // The focus is noted now because the answer comes later: `dispatch_paste` turns away a
        // paste whose target is no longer the one focused. The key itself goes no further, and no
        // menu command runs for it.
        if (focused_input(rt))
            target.field = rt.focus.key;
        rt.records.paste_target = std::move(target);
    } else {
        sub.repeat = key_change && change.repeat;
        took = handle_key(rt, input.entry->event, sub.repeat, sub);
        // The menu is told whether the key was taken and then does nothing. The `took` on the
        // right keeps that answer, which `perform_menu_command` would otherwise replace with
        // false.
        took = perform_menu_command(std::move(input.entry->menu), took, sub.repeat, sub) || took;
    }
    quarn::action::merge(cx, std::move(sub));
    return handled || took;
}

// Drops the releases that belong to the input method, then offers the rest to key-up handlers
// around the element focused at the press and the one focused now, until one takes it.
bool dispatch_key_release(RuntimeCore& rt, const KeyEvent& event, el_tx::Tx& cx) {
    KeyState& k = rt.keyboard.keys;
    if (ime_composing(rt)) {
        k.absorbed_presses -= k.absorbed_presses > 0 ? 1 : 0;
        return false;
    }
    // The composition is over but keys pressed during it are still down. With two of them, the
    // first release lowers the count to 1 and the second to 0, which also clears the flag so that
    // the next ordinary release is heard.
    if (k.absorbed_presses > 0) {
        if (--k.absorbed_presses == 0)
            k.swallow_release = false;
        return false;
    }
    // The flag swallows one release and is cleared in the same step.
    if (std::exchange(k.swallow_release, false))
        return false;
    cx.focus_target = focus_key_of(rt);

    // Finds the node by its exact path and passes over exiting ones, so an element on its way out
    // does not hear the release.
    auto live = [&](const std::optional<std::string>& key) -> std::optional<std::size_t> {
        if (!key)
            return std::nullopt;
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == *key && !hit::is_exiting(rt, i))
                return i;
        return std::nullopt;
    };
    // Looked up before the count below can clear `press_target`.
    const std::optional<std::size_t> target = live(k.press_target);
    const std::optional<std::size_t> focused = live(rt.focus.key);
    auto secure = [&](std::optional<std::size_t> i) {
        return i && rt.nodes[*i].input && rt.nodes[*i].input->edit.secure;
    };
    // Decided before a handler runs and for both elements, so a key pressed in a secure field
    // stays out of the log even if focus has moved on since.
    const bool redacted = secure(target) || secure(focused);
    if (k.press_target_count == 0 || --k.press_target_count == 0)
        k.press_target.reset();

    const bool modal = rt.focus.modal_root.has_value();
    std::vector<std::size_t> candidates;
    // Adds a node and its ancestors from the inside out, each once, since the two walks meet at
    // their common ancestors.
    auto walk = [&](std::optional<std::size_t> from) {
        for (std::optional<std::size_t> i = from; i; i = types::parent_of(rt.nodes, *i)) {
            const Node& n = rt.nodes[*i];
            if (n.flags.inert || (modal && !hit::in_modal_scope(rt, *i)))
                break;
            if (std::find(candidates.begin(), candidates.end(), *i) == candidates.end())
                candidates.push_back(*i);
        }
    };
    walk(target);
    walk(focused);
    // When no node was found, or when only the modal's root stands for both press and focus, the
    // other key-up handlers in scope are asked too.
    if (candidates.empty() ||
        (modal && focused == rt.focus.modal_root && (!target || target == rt.focus.modal_root))) {
        // Backwards through the list, because a node's subtree follows it: inner elements come
        // before the ones around them.
        for (std::size_t i = rt.nodes.size(); i-- > 0;) {
            const Node& n = rt.nodes[i];
            if (n.focus && n.focus->key_up_handler && !n.flags.inert && hit::in_modal_scope(rt, i) &&
                std::find(candidates.begin(), candidates.end(), i) == candidates.end())
                candidates.push_back(i);
        }
    } else if (target && focused && target != focused) {
        // The press target's own ancestors first, then the focused element's chain from inside.
        std::vector<std::size_t> chain;
        for (std::optional<std::size_t> i = focused; i; i = types::parent_of(rt.nodes, *i))
            chain.push_back(*i);
        // Nodes outside the focused element's chain rank -1 and come first. Say the press was in c
        // inside b inside a, and focus is now in e inside d inside a: the walks give c, b, a, e, d
        // with ranks -1, -1, 2, 0, 1, and sorting gives c, b, e, d, a. The shared ancestor hears
        // last, and the stable sort keeps c before b.
        auto rank = [&](std::size_t i) {
            const auto at = std::find(chain.begin(), chain.end(), i);
            return at == chain.end() ? -1 : static_cast<int>(at - chain.begin());
        };
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    }
    for (const std::size_t i : candidates) {
        const Node& n = rt.nodes[i];
        if (!n.focus || !n.focus->key_up_handler)
            continue;
        const el::AnyHandler handler = n.focus->key_up_handler;
        if (typed<el::KeySig>(handler).call(rt.state, event, cx)) {
            note_event(rt, [&] {
                return redacted ? std::string("key-up [redacted]") : "key-up " + event.key.debug();
            });
            return true;
        }
        declined(cx);
    }
    return false;
}

namespace {

// Select-all and copy of static text, with no text input focused.
bool static_text_command(RuntimeCore& rt, bool select_all, el_tx::Tx& cx) {
    // Without an anchor whatever is left of a selection is cleared. Select-all can still go on
    // from there, but a copy has nothing to take.
    const selection::MaybePoint anchor = selection::selection_anchor(rt);
    if (!anchor)
        selection::clear_selection(rt);
    if (select_all)
        return selection::select_all(rt);
    if (!anchor)
        return false;
    const std::optional<std::string> text = selection::copy_text(rt);
    if (!text)
        return false;
    // The log names where the selection starts, not the text that was copied.
    note_line(rt, "copy " + selection::point_key(rt, *anchor));
    cx.copy_text(*text);
    return true;
}

} // namespace

// Offers the key in a fixed order, and the first to take it ends the walk: the element's key
// handlers, the default button, the playground, the window's callback if nothing had focus, the
// input's own handler, the editor's Tab, Tab traversal and a modal's Escape, the element's own
// keys, the text editor, the window's callback otherwise, static text, the context menu, page
// scrolling, and leaving the playground. Moving a step changes which keys the later ones can see.
bool handle_key(RuntimeCore& rt, const KeyEvent& event, bool repeat, el_tx::Tx& cx) {
    cx.focus_target = focus_key_of(rt);
    const KeyKind kind = event.key.kind();
    if (kind == KeyKind::Modifier) {
        if (repeat || !rt.keyboard.keys.modifier_events)
            return false;
        return event.key.pressed() ? call_key_callback(rt, event, cx, true)
                                   : dispatch_key_release(rt, event, cx);
    }
    // A key while things move: hover follows the pointer again instead of holding still.
    hover::interrupt_motion(rt);
    cx.repeat = repeat;
    // Read before the switch below turns the ring on, as the element's keys behave differently
    // when it was hidden: a first arrow in a group may only show where focus is.
    const bool visible_before = rt.focus.visible;
    if (no_command_modifiers(event)) {
        switch (kind) {
        case KeyKind::Left:
        case KeyKind::Right:
        case KeyKind::Up:
        case KeyKind::Down:
        case KeyKind::Home:
        case KeyKind::End:
        case KeyKind::PageUp:
        case KeyKind::PageDown:
        case KeyKind::Tab:
            rt.focus.visible = true;
            break;
        default:
            break;
        }
    }
    // During a composition Enter and Escape belong to the input method. Taking them here keeps
    // them from submitting the field, pressing the default button or closing a modal.
    if ((kind == KeyKind::Enter || kind == KeyKind::Escape) && ime_composing(rt))
        return true;

    // Fixed before any handler can move the focus. The window's callback is called early without
    // focus and late with it, so this one value keeps it from hearing the same press twice.
    const bool had_focus = rt.focus.key.has_value();
    const std::optional<std::size_t> focused = focused_node(rt);
    const std::optional<std::size_t> input = focused_input(rt);
    const bool focused_ok = focused && takes_focus(rt, *focused);
    if (focused_ok && !input && run_key_chain(rt, *focused, event, cx))
        return true;

    // Plain Enter presses the default button unless a text input has focus, which submits through
    // its editor, or the focused item uses Enter itself.
    if (kind == KeyKind::Enter && no_modifiers(event) && !input &&
        !(focused && focus::has_item_focus(rt, *focused)) && focus::press_default_button(rt, cx))
        return true;

    if (playground_keys(rt, event, repeat, cx))
        return true;

    if (!had_focus && call_key_callback(rt, event, cx, false))
        return true;

    // The focused input's own handler, before its editor takes the key.
    if (input && rt.nodes[*input].input->on_key) {
        const el::AnyHandler own = rt.nodes[*input].input->on_key;
        if (typed<el::KeySig>(own).call(rt.state, event, cx))
            return true;
        declined(cx);
    }

    // Tab in a multi-line editor's list items and code blocks is the editor's.
    if (kind == KeyKind::Tab && !event.mods.logo() && !event.mods.alt() && !event.mods.control() && input) {
        const el::BoundInput& bound = *rt.nodes[*input].input;
        if (!bound.single_line && !rt.nodes[*input].input->edit.secure) {
            const edit::TextEdit& edit = edit_state(rt, bound);
            const auto [first, last] = edit.selected_paragraphs();
            const std::vector<edit::model::ParagraphInfo> paragraphs = edit.paragraphs();
            bool takes = false;
            // One list item among the selected paragraphs is enough for the editor to take Tab.
            // The bound on `p` guards against a selection that reaches past the paragraphs.
            for (std::uint64_t p = first; p <= last && p < paragraphs.size(); ++p)
                takes |= edit::model::is_list(paragraphs[p].kind);
            // For code only the first selected paragraph counts and only without Shift, so
            // Shift+Tab in a code block still moves focus back out of the editor.
            takes |= !event.mods.shift() && first < paragraphs.size() &&
                     paragraphs[first].kind == edit::model::BlockKind::Code;
            if (takes)
                return edit_text(rt, *input, event, repeat, cx);
        }
    }

    if (no_command_modifiers(event)) {
        if (kind == KeyKind::Tab && traverse(rt, event.mods.shift(), cx))
            return true;
        if (kind == KeyKind::Escape && rt.focus.modal_root) {
            // Repeats are taken but do nothing, so holding Escape does not go on to dismiss a
            // second modal beneath the first.
            if (repeat)
                return true;
            focus::set_focus(rt, std::nullopt, rt.focus.visible);
            const Node& modal = rt.nodes[*rt.focus.modal_root];
            KESTRIN_ASSERT(modal.handlers && modal.handlers->on_click_outside,
                           "a modal without a dismiss handler");
            const el::HandlerFn<el::ClickSig> dismiss = modal.handlers->on_click_outside;
            dismiss->call(rt.state, cx);
            return true;
        }
        // With Shift held the element gets only visible text: Shift+A can still find an item by
        // its letter, while Shift+Down and Shift+Space go on to the later steps.
        const bool shift_ok =
            !event.mods.shift() ||
            (kind == KeyKind::Text && event.key.text().find_first_not_of(" \t\n") != std::string_view::npos);
        if (focused_ok && shift_ok)
            if (const auto took = focused_element_keys(rt, *focused, event, repeat, visible_before, cx))
                return *took;
    }

    if (input && goes_to_editor(rt, event, input))
        return edit_text(rt, *input, event, repeat, cx);

    if (had_focus && call_key_callback(rt, event, cx, true))
        return true;
    if (!repeat && !input && kind == KeyKind::Command && event.mods.logo() && !event.mods.shift() &&
        !event.mods.alt() && !(event.mods.control() && event.mods.command()))
        if (const char32_t c = event.key.command_char(); c == U'a' || c == U'c')
            return static_text_command(rt, c == U'a', cx);
    if (!repeat && is_context_menu_key(event) && open_context_menu(rt, cx))
        return true;
    if (page_keys(rt, event))
        return true;
    return leave_playground(rt, event, cx);
}

// Gives an input-method event either to the program's text-input handler or to the focused input's
// editor. The answer is false when nobody could take it.
bool dispatch_ime(RuntimeCore& rt, action::Ime ime, el_tx::Tx& cx) {
    namespace im = edit::ime;
    KeyState& k = rt.keyboard.keys;
    const im::Ime& event = ime.event;
    const bool toggle =
        std::holds_alternative<im::Enabled>(event) || std::holds_alternative<im::Disabled>(event);
    const auto* pre = std::get_if<im::Preedit>(&event);
    const auto* marked = std::get_if<im::Marked>(&event);
    const auto* commit = std::get_if<im::Commit>(&event);
    const bool composing_text = (pre && !pre->text.empty()) || (marked && !marked->text.empty());
    // Asked before the event is applied, because a commit or an emptied preedit ends the
    // composition and the question would then come out false.
    const bool with_text = ime_composing(rt) || composing_text || (commit && !commit->text.empty());
    const std::optional<std::size_t> focused = focused_node(rt);
    const bool input_focused = focused && rt.nodes[*focused].input;
    bool result = false;
    // A composition the handler has begun stays with it until its text is empty, even if an input
    // gets focus meanwhile. Events that only enable or disable the input method go to the handler
    // too and leave its composing flag alone.
    if ((k.text_input_handler && k.handler_composing) || toggle || !input_focused) {
        if (!k.text_input_handler)
            return false;
        if (!toggle)
            k.handler_composing = composing_text;
        const ImeHandler handler = k.text_input_handler;
        result = handler(rt.state, event, cx);
    } else {
        // The input node may outlive the edit state it showed, so null is an ordinary answer here
        // and the event is simply not taken.
        edit::TextEdit* edit = edit_of(rt, *focused);
        if (!edit)
            return false;
        rt.pointer.input_click.clear_last();
        const el::BoundInput& input = *rt.nodes[*focused].input;
        edit->line_mode =
            input.single_line ? edit::model::LineMode::SingleLine : edit::model::LineMode::MultiLine;
        if (input.edit.secure && !edit->secure)
            edit->set_secure(true);
        const std::optional<base::SecretString> before = text_before(rt, *focused, *edit);
        edit::KeyOutcome outcome = edit->ime(event);
        if (cx.repeat)
            outcome.submit = false;
        after_edit(rt, *focused, *edit, before, outcome, cx);
        result = true;
    }
    // The key that produced this text is still down, and its release should not reach a key-up
    // handler as if it had been an ordinary key.
    if (with_text && result)
        k.swallow_release = true;
    // Input-method text is never folded into a key repeat.
    cx.repeat_update = false;
    return result;
}

bool dispatch_paste(RuntimeCore& rt, action::Paste paste, el_tx::Tx& cx) {
    const std::optional<std::size_t> focused = focused_input(rt);
    // A paste asked for one field, or for the window, never lands anywhere else.
    if (paste.target) {
        // No focused field reads as none, which equals a target of the window. A paste asked for
        // one field is dropped when another is focused by now, and one asked for the window is
        // dropped once any field has focus.
        const std::optional<std::string> now = focused ? rt.focus.key : std::nullopt;
        if (*paste.target != now)
            return false;
    }
    cx.repeat_update = false;
    auto content = [&] {
        auto c = clipboard::content::ClipboardContent::from(paste.text);
        if (paste.html)
            c = std::move(c).with_html(*paste.html);
        // Pasted HTML comes from outside the program: handlers only ever see it sanitised.
        return std::move(c).untrusted();
    };
    if (!focused) {
        const std::optional<std::size_t> root = paste_root(rt);
        if (!root)
            return false;
        const el::AnyHandler handler = rt.nodes[*root].handlers->on_paste;
        if (!typed<el::PasteSig>(handler).call(rt.state, content(), cx))
            return false;
        note_event(rt, std::string_view("paste window"));
        return true;
    }
    const el::BoundInput& input = *rt.nodes[*focused].input;
    edit::TextEdit& edit = prepared_edit(rt, *focused);
    // Taken before `on_paste` runs, so that text changed by that handler is noticed by
    // `after_edit` just like text pasted here.
    const std::optional<base::SecretString> before = text_before(rt, *focused, edit);
    edit::KeyOutcome outcome;
    // The input's own handler may take the paste; the field still counts as edited.
    if (input.on_paste && typed<el::PasteSig>(input.on_paste).call(rt.state, content(), cx)) {
    } else if (paste.html && !edit.secure && (edit.rich || paste.text.view().empty())) {
        // A plain field takes the text of HTML that came without a plain text of its own.
        outcome = edit.paste_html(paste.html->view(), paste.text.view());
    } else if (!paste.text.view().empty() || !paste.html) {
        // Plain text is used for a secure field, and for a plain field when both forms came. A
        // secure field given HTML alone gets nothing inserted.
        outcome = edit.paste(paste.text.view());
    }
    after_edit(rt, *focused, edit, before, outcome, cx);
    note_event(rt, std::string_view("paste field"));
    return true;
}

bool paste_target_ready(const RuntimeCore& rt) {
    if (rt.focus.key && focused_input(rt))
        return true;
    return paste_root(rt).has_value();
}

std::optional<std::size_t> paste_root(const RuntimeCore& rt) {
    // The modal's root while a modal is open, else what the open playground shows, else the
    // window's root.
    const runtime::cx::KeyRoute* route = key_route(rt);
    const std::size_t root = rt.focus.modal_root.value_or(route && route->open() ? rt.playground_stage : 0);
    // The size test also covers an empty node list, where even index 0 names no node.
    if (root >= rt.nodes.size() || !rt.nodes[root].handlers || !rt.nodes[root].handlers->on_paste ||
        rt.nodes[root].handlers->on_paste_mode == 2)
        return std::nullopt;
    return root;
}

// ---- queries ----

std::optional<std::size_t> focused_input(const RuntimeCore& rt) {
    const std::optional<std::size_t> i = focused_node(rt);
    // An input whose program state went away (an editor closed since the frame was built) is
    // no input to edit.
    if (!i || !edit_of(rt, *i))
        return std::nullopt;
    return i;
}

// Null when the node is out of range, is no input, has no accessor, or its state is gone. Callers
// have to test it, unlike the reference from `edit_state`.
edit::TextEdit* edit_of(const RuntimeCore& rt, std::size_t node) {
    if (node >= rt.nodes.size() || !rt.nodes[node].input || !rt.nodes[node].input->state_accessor)
        return nullptr;
    // The program may have closed what the input showed since it was built.
    return typed<el::EditSig>(rt.nodes[node].input->state_accessor).call(rt.state);
}

bool ime_composing(const RuntimeCore& rt) {
    // The live edit state is asked first. A focused input without one falls back on the `edit`
    // settings in its own node, and only when no input has focus does the program's text-input
    // handler decide.
    if (const auto i = focused_input(rt))
        return edit_state(rt, *rt.nodes[*i].input).preedit.has_value();
    if (const auto i = focused_node(rt); i && rt.nodes[*i].input)
        return rt.nodes[*i].input->edit.preedit.has_value();
    return rt.keyboard.keys.handler_composing;
}

std::optional<std::string> focus_key_of(const RuntimeCore& rt) {
    if (!rt.focus.key)
        return std::nullopt;
    // The node's own key is preferred. Failing that, the last part of the focus path serves, which
    // works even when the focused node is no longer in the tree.
    if (const auto i = focused_node(rt); i && rt.nodes[*i].key)
        return rt.nodes[*i].key;
    return std::string(types::last_segment(*rt.focus.key));
}

std::vector<std::size_t> tab_stops(const RuntimeCore& rt) {
    std::vector<std::size_t> order = focus::focus_order(rt);
    if (rt.keyboard.keys.full_keyboard_access)
        return order;
    // Without full keyboard access Tab stops only at bound inputs, elements with a key handler,
    // and members of a list, tree, grid or list box. A plain button outside any group is skipped,
    // and so is an item of a menu.
    std::erase_if(order, [&](std::size_t i) {
        const Node& n = rt.nodes[i];
        if ((n.input && n.input->state_accessor) || (n.focus && n.focus->key_handler))
            return false;
        const auto group = focus::focus_group_of(rt.nodes, i);
        if (!group || !rt.nodes[*group].role)
            return true;
        const std::string_view role = rt.nodes[*group].role;
        return role != "list" && role != "tree" && role != "grid" && role != "listbox";
    });
    return order;
}

} // namespace quarn::runtime::keys
