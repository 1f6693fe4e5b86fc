/*
 * Draws option lists and the searchable combobox, rebuilding them from the owner's state on each
 * build. Both list forms go through build_inline: build_overlay wraps it in an anchored panel, and
 * the combobox puts it under a search field in a popover. Handlers run after the build, so they
 * carry copies of what they need and fetch the combobox state again through `access`, doing
 * nothing to it when that gives null. They change that state or call the owner's callbacks, and
 * the next build shows the result.
 */
#include "app/view/pickers.hpp"

#include <algorithm>

#include "quarn/kit/select/select.hpp"
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view::pickers {

using namespace quarn::el::names;
using quarn_kit::combobox::ComboboxState;
using state::App;
namespace combo = quarn_kit::combobox;

namespace {

// Shared by the rows, the empty row and the viewport's height sum, so a row of another height
// would make that sum wrong.
constexpr float ROW_HEIGHT = 28;

using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;

// Ctrl+`letter` without Shift, however the platform reports the chord.
bool control_letter(const KeyEvent& e, char letter) {
    if (e.mods.shift() || e.mods.alt())
        return false;
    // The chord may arrive as a control binding that already names the letter, or as a Command key
    // tested below with its modifiers.
    if (e.control_binding() == letter)
        return true;
    return e.key.kind() == KeyKind::Command && (e.mods.control() || e.mods.command()) &&
           e.key.command_char() == char32_t(letter);
}

// Must match the row key made in build_inline, where the list's id is the combobox's id: "deck"
// and "7" give "deck-option-7". If the two differ, tx.reveal names a row that does not exist.
std::string option_key(const std::string& id, const std::string& value) { return id + "-option-" + value; }

// The search field's keys; true when handled.
bool combobox_key(App& a, const Combobox::Access& access, const Combobox::Options& options,
                  const std::string& id, const Pick& on_pick, const KeyEvent& e, Tx& tx) {
    ComboboxState* s = access ? access(a) : nullptr;
    // While an input method is composing text, even Escape and Return are left to it, so that
    // confirming a composition does not pick an option.
    if (!s || s->query.preedit)
        return false;
    const KeyKind k = e.key.kind();
    // Tested before Alt, so Escape closes whatever modifiers are held.
    if (k == KeyKind::Escape) {
        s->close();
        return true;
    }
    if (e.mods.alt())
        return false;
    // Return counts as handled even when there is nothing to pick, as with a query that matches no
    // option.
    if (k == KeyKind::Enter) {
        if (const auto picked = combo::pick_active(*s, *options); picked && on_pick)
            on_pick(a, *picked);
        return true;
    }
    // Arrows with Ctrl or Command held are left to the field; the letter chords are matched
    // separately because they need a modifier.
    const bool arrow = !e.mods.command() && !e.mods.control();
    const bool down = (k == KeyKind::Down && arrow) || control_letter(e, 'n');
    const bool up = (k == KeyKind::Up && arrow) || control_letter(e, 'p');
    if (!down && !up)
        return false;
    // Counts as handled with nothing to step to, so the arrow never moves the field's caret.
    if (const auto to = combo::step(*s, *options, down ? 1 : -1))
        tx.reveal(option_key(id, (*options)[*to].value));
    return true;
}

El search_field(const Combobox& c, const Kit& kit) {
    auto field = quarn_kit::text_input::TextInput(c.state->query)
                     .with_placeholder(c.search_placeholder)
                     .with_width(std::nullopt);
    field.height = 36;
    if (c.animate_edit)
        field = std::move(field).animate_edit_layout();
    // The handlers share the option list through its shared_ptr, which keeps it alive after the
    // Combobox used for this build is gone.
    return std::move(field)
        .map_base([access = c.access, options = c.options, id = c.id, pick = c.on_pick](El e) {
            // Looks the query up afresh on each call instead of keeping the pointer from the
            // build, because the owner may have dropped the state since.
            e = std::move(e).key("search").bind_input_state(
                quarn::el::make_handler<App, quarn::el::EditSig>([access](App& a) -> quarn::edit::TextEdit* {
                    ComboboxState* s = access ? access(a) : nullptr;
                    return s ? &s->query : nullptr;
                }));
            e = quarn::el::on_change<App>(std::move(e), [access, options, id](App& a, Tx& tx) {
                ComboboxState* s = access ? access(a) : nullptr;
                if (!s)
                    return;
                // When the new text has a first match, its row is scrolled into view, since the
                // list may still be scrolled to where the previous query left it.
                if (const auto first = combo::text_changed(*s, *options))
                    tx.reveal(option_key(id, (*options)[*first].value));
            });
            return quarn::el::on_input_key<App>(
                std::move(e), [access, options, id, pick](App& a, const KeyEvent& event, Tx& tx) {
                    return combobox_key(a, access, options, id, pick, event, tx);
                });
        })
        .build(kit);
}

// Filters the options by the query and draws them as a PopupList. `shown` holds indexes into the
// options, while the highlight and the hover callback count rows, so both handlers and highlight
// translate between the two.
El results(const Combobox& c, const Kit& kit) {
    const auto& options = *c.options;
    const std::vector<std::size_t> shown = combo::filtered(options, c.state->query.text());
    PopupList list(c.id, "");
    list.max_height = c.list_max_height;
    list.empty_text = c.empty_text;
    for (auto& row : combo::option_rows(kit, options, shown, c.value)) {
        PopupItem item(std::move(row.value), std::move(row.label));
        item.trailing = std::move(row.trailing_);
        item.description = std::move(row.description_);
        item.disabled = row.disabled;
        list.items.push_back(std::move(item));
    }
    // Turns an option index into a row number: with `shown` 4, 0, 2 and option 0 active, row 1 is
    // highlighted. An index absent from `shown` would give 3, which no row has.
    if (const auto active = ComboboxState::active_index(*c.state, options, shown))
        list.highlighted =
            static_cast<std::size_t>(std::find(shown.begin(), shown.end(), *active) - shown.begin());
    // Captures `shown` as built, so a row number still means the option that was drawn there even
    // if the query has changed since. The highlight is stored as the option's value, and the next
    // build finds its row again.
    list.on_hover = [access = c.access, options = c.options, shown](App& a, std::size_t row) {
        ComboboxState* s = access ? access(a) : nullptr;
        if (!s || row >= shown.size())
            return;
        s->value = (*options)[shown[row]].value;
        s->committed = std::string(s->query.text());
    };
    // The state is closed before the owner's callback runs, so the callback sees the popover
    // already closed and may open something else.
    list.on_pick = [access = c.access, pick = c.on_pick](App& a, const std::string& value) {
        if (ComboboxState* s = access ? access(a) : nullptr)
            s->close();
        if (pick)
            pick(a, value);
    };
    return col().key("results").width(Dimension::percent(1)).padding(4).child(build_inline(list, kit));
}

} // namespace

// Builds the trigger, attaches the toggle to it and wraps it in a popover. The search field and
// the results are built only while open, so a closed combobox does no filtering.
El build_combobox(const Combobox& c, const Kit& kit, std::vector<El>& overlays) {
    const auto& options = *c.options;
    El trigger = c.trigger ? c.trigger->clone() : El();
    // The label stays empty when no value is set or no option has it, and the select then falls
    // back to its placeholder.
    if (!c.trigger) {
        std::optional<std::string> label;
        for (const auto& o : options)
            if (c.value && o.value == *c.value)
                label = o.label;
        quarn_kit::select::Select select(c.id);
        select.placeholder = c.placeholder;
        select.width = c.width;
        trigger = std::move(select).current(label).trigger(kit).key(c.id + "-value");
    }
    if (!c.inline_only)
        trigger =
            std::move(trigger).on_click<App>([access = c.access, value = c.value, id = c.id](App& a, Tx& tx) {
                ComboboxState* s = access ? access(a) : nullptr;
                if (!s)
                    return;
                // Remembered before the state changes, because the reveal at the end must run only
                // on the way to open.
                const bool opening = !s->open;
                if (opening) {
                    s->open = true;
                    // A newly flagged field takes the keyboard after the rebuild.
                    s->query.focused = true;
                } else {
                    s->close();
                }
                // Done on opening and on closing alike, so each opening starts with an empty
                // query, the whole list and the highlight back on the current option.
                s->query.clear();
                s->committed.clear();
                s->value = value;
                if (opening && value)
                    tx.reveal(option_key(id, *value));
            });
    // An inline-only combobox stays shut even if the owner's state says open.
    const bool open = c.state->open && !c.inline_only;
    auto popover =
        quarn_kit::overlay::Popover(c.id).trigger(std::move(trigger)).placement(c.placement).open(open);
    if (!open)
        return std::move(popover).build(kit, overlays);
    El body = col()
                  .key("body")
                  .width(c.width)
                  .child(row()
                             .key("header")
                             .width(Dimension::percent(1))
                             .padding(4, 4, 0, 0)
                             .child(search_field(c, kit)))
                  .child(quarn::el::el()
                             .key("divider")
                             .width(Dimension::percent(1))
                             .height(1)
                             .fill(kit.palette.border_muted))
                  .child(results(c, kit));
    // No padding on the popover itself, so the divider reaches both edges; the header and the
    // results bring their own.
    return std::move(popover)
        .padding(0)
        .on_close(quarn::el::make_handler<App, quarn::el::ClickSig>([access = c.access](App& a, Tx&) {
            if (ComboboxState* s = access ? access(a) : nullptr)
                s->close();
        }))
        .child(std::move(body))
        .build(kit, overlays);
}

// Makes one row per item, then a viewport and an empty row. It reads the list without changing it,
// so leading and trailing elements are cloned and callbacks copied into the rows.
El build_inline(const PopupList& list, const Kit& kit) {
    El rows = col().key("rows").width(Dimension::percent(1)).reveal_selected(true);
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const PopupItem& item = list.items[i];
        // A disabled item is never drawn as selected, even when the owner highlights it.
        const bool selected = list.highlighted == i && !item.disabled;
        El r = row()
                   .key(list.id + "-option-" + item.id)
                   .role("option")
                   .width(Dimension::percent(1))
                   .height(ROW_HEIGHT)
                   .padding(8, 8, 0, 0)
                   .gap(8)
                   .align_items(AlignItems::Center)
                   .radius(list.radius)
                   .focus_selected(selected);
        if (selected)
            r = std::move(r).fill(kit.palette.overlay_pressed);
        if (item.leading)
            r = std::move(r).child(item.leading->clone());
        // Without a description the label grows from a zero basis to fill the row, which pushes a
        // trailing element to the far end.
        El label = quarn::el::text(item.label).key("label").font(kit.label).color(kit.palette.text_base);
        if (item.description)
            r = std::move(r).child(col()
                                       .child(std::move(label))
                                       .child(quarn::el::text(*item.description)
                                                  .key("description")
                                                  .font(kit.label)
                                                  .color(kit.palette.text_muted)));
        else
            r = std::move(r).child(std::move(label).flex(1, 1, Dimension::points(0)));
        if (item.trailing)
            r = std::move(r).child(item.trailing->clone());
        // Only entering a row reports; leaving it does not, so the last highlight stays when the
        // pointer moves off the list.
        if (list.on_hover && !item.disabled)
            r = std::move(r).on_hover<App>([hover = list.on_hover, i](App& a, bool over, Tx&) {
                if (over)
                    hover(a, i);
            });
        // Disabled rows, and rows of a list without on_pick, get a click handler that does
        // nothing.
        if (item.disabled)
            r = std::move(r).dim(0.5f).on_click<App>([](App&, Tx&) {});
        else if (list.on_pick)
            r = std::move(r).on_click<App>([pick = list.on_pick, id = item.id](App& a, Tx&) { pick(a, id); });
        else
            r = std::move(r).on_click<App>([](App&, Tx&) {});
        rows = std::move(rows).child(std::move(r));
    }
    // The viewport fits its rows up to the limit: 3 rows give 84, while 10 would need 280 and are
    // cut to the default 240 and scroll. With items present the minimum is one row, so a tight
    // layout cannot squeeze the list to nothing.
    const float n = static_cast<float>(list.items.size());
    El viewport = col()
                      .key("viewport")
                      .role("listbox")
                      .width(Dimension::percent(1))
                      .height(std::min(ROW_HEIGHT * n, list.max_height))
                      .min_height(Dimension::points(list.items.empty() ? 0 : ROW_HEIGHT))
                      .scroll_y(false)
                      .scroll_edge(8)
                      .child(std::move(rows));
    if (list.label)
        viewport = std::move(viewport).label(*list.label);
    // The row stays in the column at height 0 when there are items, so the list has the same two
    // children either way.
    El empty = row().key("empty").padding(8, 8, 0, 0).align_items(AlignItems::Center);
    if (list.items.empty())
        empty = std::move(empty)
                    .height(ROW_HEIGHT)
                    .child(quarn::el::text(list.empty_text).font(kit.label).color(kit.palette.text_muted));
    else
        empty = std::move(empty).height(0);
    // Pressing a row leaves the keyboard focus where it is, so a search field above the list can
    // go on taking keys.
    return col()
        .key("list")
        .width(Dimension::percent(1))
        .preserve_focus_on_press(true)
        .child(std::move(viewport))
        .child(std::move(empty));
}

// Appends to `overlays` in stacking order, the scrim before the panel. Without on_dismiss there is
// no scrim, and the owner has to close the list some other way.
void build_overlay(const PopupList& list, const Kit& kit, std::vector<El>& overlays) {
    if (!list.open)
        return;
    if (list.on_dismiss)
        overlays.push_back(quarn::el::el()
                               .key(list.id + "-scrim")
                               .pin(0.0f, 0.0f, 0.0f, 0.0f)
                               .on_click<App>([dismiss = list.on_dismiss](App& a, Tx&) { dismiss(a); }));
    // The panel has its own empty click handler, so a press on its padding is not meant for the
    // scrim beneath.
    El panel = col()
                   .key(list.id + "-content")
                   .width(list.width)
                   .padding(list.padding)
                   .preserve_focus_on_press(true)
                   .on_click<App>([](App&, Tx&) {})
                   .radius(kit.radius_lg)
                   .fill(kit.palette.bg_layer_02)
                   .border(kit.alpha(kit.palette.border_base, 0.5f), 1)
                   .child(build_inline(list, kit))
                   .anchor(list.anchor, list.side, list.align, list.gap);
    overlays.push_back(kit.elevate(std::move(panel), kit.elevation_floating));
}

} // namespace kestrin_desktop::view::pickers
