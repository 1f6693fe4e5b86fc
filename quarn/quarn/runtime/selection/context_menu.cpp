/*
 * Offers a one-item copy menu at a secondary click on selectable text. open_copy_menu finds the
 * text offset under the point and, when the selection does not cover it, has select_word replace
 * the selection. Then it asks copy_text for what that selection gives and moves the result into
 * the pick callback of a request queued on rt.popups. The selection must be settled before the
 * text is taken, or the menu would hold what was selected before the click.
 */
#include "quarn/quarn/runtime/selection/context_menu.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/rc.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"
#include "quarn/quarn/runtime/selection/copy.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/press.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"

namespace quarn::runtime::selection {

namespace {

// Selects the word at `offset` of node `i`, as a double click there would, but as a finished
// selection: no press is held and no click series goes on from it.
void select_word(RuntimeCore& rt, std::size_t i, std::uint64_t offset) {
    selectable::Selection& s = rt.text_selection.selection;
    const auto [a, b] = unit_range_at(rt, i, offset, selectable::SelectUnit::Word);
    s.anchor_path = std::string(rt.nodes[i].path.view());
    s.anchor_text = std::string(node_text(rt, i));
    s.anchor_offset = a;
    s.focus_offset = b;
    s.anchor_unit = {a, b};
    // With no focus path both offsets belong to the anchor's node, so a focus left from an earlier
    // selection cannot stretch the word into another node.
    s.focus_path.reset();
    s.anchor_end.reset();
    s.focus_end.reset();
    s.row_fingerprints.clear();
    s.span_fingerprint = 0;
    s.selecting = false;
    rt.pointer.press.select_click.reset();
    rt.pointer.press.select_unit = selectable::SelectUnit::Word;
    // Comes last, because the held rows and fingerprints are worked out from the fields set above.
    refresh_selection_holds(rt);
}

popup_menu::PopupMenu copy_menu(bool enabled) {
    popup_menu::PopupMenu::Item copy = popup_menu::PopupMenu::Item::make(COPY_ITEM_ID, COPY_ITEM_TITLE);
    copy.enabled = enabled;
    if (auto shortcut = shortcuts::parse::Shortcut::from_str("cmd+c"))
        copy.shortcut = std::move(*shortcut);
    popup_menu::PopupMenu menu;
    menu.item(std::move(copy));
    return menu;
}

} // namespace

// Secure text is refused as well, even when it is marked selectable.
bool takes_copy_menu(const Node& n) {
    return !n.input && n.text && n.text->selectable && !n.text->secure &&
           !(n.handlers && n.handlers->on_secondary_click);
}

void open_copy_menu(RuntimeCore& rt, std::size_t i, float x, float y) {
    if (const std::optional<std::uint64_t> o = offset_at_point(rt, i, x, y)) {
        const std::vector<NodeRange> ranges = selected_ranges(rt);
        const auto range = selectable::range_in(ranges, i);
        // The range is half open: with 3 to 8 selected, a click at offset 3 or 7 keeps the
        // selection, while one at 8 selects the word there.
        if (!range || *o < range->first || *o >= range->second)
            select_word(rt, i, *o);
    }
    std::optional<std::string> text = copy_text(rt);
    note_event(rt, [&] { return "selection menu " + std::string(rt.nodes[i].path.view()); });
    popup_menu::Request request{copy_menu(text.has_value()), popup_menu::PopupAnchor::at(x, y), {}, {}};
    // The menu owns the text: a copy picked later takes what was selected when it opened.
    request.pick = [text = std::move(text)](const el::HandlerState&, std::optional<std::string_view> id,
                                            el_tx::Tx& tx) {
        if (id == COPY_ITEM_ID && text)
            tx.copy(*text);
    };
    rt.popups.push_back(base::make_rc<popup_menu::Request>(std::move(request)));
}

} // namespace quarn::runtime::selection
