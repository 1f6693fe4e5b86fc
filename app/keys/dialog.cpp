/*
 * Builds the shortcut list as an element tree and appends it, inside a dialog, to the caller's
 * overlays. Each call walks sections() afresh, folds neighbouring shortcuts with equal labels into
 * rows, and lays every row out as a label beside one key cap per binding. The cap text comes from
 * binding_label through key_cap, so a change to the table shows here without further edits.
 * Nothing is kept between calls.
 */
#include "app/keys/dialog.hpp"

#include <string>
#include <vector>

#include "app/keys/table.hpp"
#include "quarn/kit/keybind/keybind.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::keys {

using namespace quarn::el::names;

// The text goes in as the only entry of Keybind's list, so a hint such as "Ctrl+Shift+B" stays one
// cap.
El key_cap(const quarn_kit::kit::Kit& kit, std::string_view text) {
    return quarn_kit::keybind::Keybind{{std::string(text)}}.build(kit);
}

namespace {

// One line of the dialog. The label only views the table's static text, while the bindings are
// copied, because those of several shortcuts may be joined here.
struct Row {
    std::string_view label;
    std::vector<Binding> bindings;
};

} // namespace

// The dialog is built already open, so a caller hides it by not calling this for a frame.
void shortcuts_dialog(const quarn_kit::kit::Kit& kit, quarn_kit::dialog::Callback close,
                      std::vector<El>& overlays) {
    El sections_col = col().key("sections").width(Dimension::percent(1)).gap(20).padding(20, 20, 0, 20);
    for (const Section& section : sections()) {
        // Neighbours with one label share a row, their bindings one after another.
        std::vector<Row> rows;
        for (const Shortcut& s : section.shortcuts) {
            // Only the last row is compared, so equal labels join just when adjacent: the four
            // "Move the selection" entries become one row with four caps.
            if (!rows.empty() && rows.back().label == s.label)
                rows.back().bindings.insert(rows.back().bindings.end(), s.bindings.begin(), s.bindings.end());
            else
                rows.push_back({s.label, {s.bindings.begin(), s.bindings.end()}});
        }
        El sec = col()
                     .key("section-" + std::string(section.title))
                     .width(Dimension::percent(1))
                     .gap(8)
                     .child(quarn::el::text(section.title)
                                .key("title")
                                .font(kit.caption_strong)
                                .color(kit.palette.text_muted));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            El keys = row().key("keys").gap(6).align_items(AlignItems::Center);
            // Each binding gets its own cap in table order, in the Linux form, since
            // binding_label's `mac` is left at false.
            for (std::size_t b = 0; b < rows[i].bindings.size(); ++b)
                keys = std::move(keys).child(row()
                                                 .key("chord-" + std::to_string(b))
                                                 .child(key_cap(kit, binding_label(rows[i].bindings[b]))));
            sec = std::move(sec).child(row()
                                           .key("row-" + std::to_string(i))
                                           .width(Dimension::percent(1))
                                           .gap(12)
                                           .align_items(AlignItems::Center)
                                           .child(quarn::el::text(rows[i].label)
                                                      .key("label")
                                                      .font(kit.label)
                                                      .color(kit.palette.text_base)
                                                      .wrap()
                                                      .flex(1, 1, Dimension::automatic()))
                                           .child(std::move(keys)));
        }
        sections_col = std::move(sections_col).child(std::move(sec));
    }
    // The height limit sits on this outer column, so a list taller than 460 points scrolls within
    // the dialog.
    El body = col()
                  .key("shortcuts-scroll")
                  .width(Dimension::percent(1))
                  .max_height(Dimension::points(460))
                  .overflow(quarn::layout::Overflow::Visible, quarn::layout::Overflow::Scroll)
                  .child(std::move(sections_col))
                  .child(quarn::el::el().key("end").height(1));
    quarn_kit::dialog::Dialog("shortcuts", "Keyboard shortcuts")
        .max_width(520)
        .fit(true)
        .open(true)
        .child(std::move(body))
        .on_close(std::move(close))
        .build(kit, overlays);
}

} // namespace kestrin_desktop::keys
