/*
 * Turns the open card editor into elements, either as a modal dialog pushed onto the overlay list
 * or as sides and a footer returned for showing in place. The builders take the App as const and
 * change nothing; each edit happens later, in a click, key or input handler that is given a
 * mutable App. By then the editor may have been closed, so the handlers that reach into `a.editor`
 * themselves test it first. Both forms share `side_field`, and with it the binding from a visible
 * field to the text held in the editor. In the dialog, the order of pushes matters: scrim, dialog
 * layer, deck menu, tag suggestions.
 */
#include "app/view/editor.hpp"

#include "app/editor/markup.hpp"
#include "app/keys/table.hpp"
#include "app/view/builders.hpp"
#include "app/view/icons.hpp"
#include "app/view/pickers.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view::editor {

using kestrin_desktop::editor::CardEditor;
using namespace quarn::el::names;
using state::App;
using ButtonVariant = quarn_kit::actions::ButtonVariant;

namespace {

namespace markup = kestrin_desktop::editor::markup;

Font font(float size, float weight, float line_height) {
    Font f;
    f.size = size;
    f.weight = weight;
    f.line_height = line_height;
    return f;
}

// Base font of a side in both its plain and its styled form, so the field keeps its metrics when
// the first bit of markup is typed.
const Font SIDE_FONT = font(22, 400, 30);
// The 20 line height centered in a pill 32 high leaves 6 above and 6 below.
const Font CHIP_FONT = font(15, 500, 20);

// One gray for both themes, with twice the opacity in the dark one. Color channels run from 0 to
// 1; dividing by 255.0f instead of 255 keeps the division from truncating to zero.
Color pill_fill(const Kit& kit) {
    return Color{0x76 / 255.0f, 0x76 / 255.0f, 0x80 / 255.0f, kit.dark ? 0.24f : 0.12f};
}

// Fixes the state type and the click signature in one place, so that the handlers below can be
// plain lambdas taking `(App&, Tx&)`.
template <class Body>
quarn::el::HandlerFn<quarn::el::ClickSig> on_app(Body body) {
    return quarn::el::make_handler<App, quarn::el::ClickSig>(std::move(body));
}

// Builds a kit button with an optional keycap and help text. `key` and `label` are copied into
// strings owned by the lambda, and `press` is copied with them, so nothing captured there points
// back at the arguments.
El button(const Kit& kit, const char* key, const char* label, ButtonVariant variant,
          std::optional<std::uint8_t> shortcut, quarn::el::HandlerFn<quarn::el::ClickSig> press,
          const char* help = nullptr) {
    auto b = quarn_kit::actions::Button(label).with_variant(variant);
    if (shortcut) {
        // The keycap replaces the visible content, which is why the plain label is set again on
        // the element further down. The color arrives from the button when the content is drawn
        // up, while the font it offers is ignored. The last argument of `keycap_label` is true for
        // the Contrast variant alone.
        auto content =
            keycap_label(label, keys::shortcut_label(*shortcut), kit, variant == ButtonVariant::Contrast);
        b = std::move(b).content([content](const Font&, Color c) { return content(c); });
    }
    if (help)
        b = std::move(b).help(help);
    return std::move(b)
        .map_element([key = std::string(key), label = std::string(label), press](El e) {
            return std::move(e).key(key).label(label).on_click(press);
        })
        .build(kit);
}

// The deck pill: the deck's name opening a menu of every deck, named by id so that two decks
// of one name stay apart.
El deck_pill(const App& app, const CardEditor& e, const Kit& kit, std::vector<El>& overlays) {
    // Stays empty when no deck has the editor's id; the pill then shows its chevron with no name.
    std::string current;
    for (const auto& d : app.decks)
        if (d.deck.id == e.deck_id)
            current = d.deck.name;
    El trigger =
        row()
            .key("deck-choice-button")
            .role("button")
            .label("Deck")
            .height(32)
            .gap(4)
            .align_items(AlignItems::Center)
            .flex(0, 1, Dimension::automatic())
            .min_width(Dimension::points(0))
            // A long deck name elides inside the dialog.
            .child(
                quarn::el::text(current).key("value").font(CHIP_FONT).color(kit.palette.text_base).truncate())
            .child(quarn::el::icon(*kit.icon_chevron_down, 12).color(kit.palette.icon_muted));
    quarn_kit::menu::Menu menu("deck-choice");
    // The open flag lives in the editor, because this menu object is made anew at each build and
    // would forget it.
    menu.open = e.deck_menu_open;
    menu.min_width = 280;
    // The trigger flips the flag while a dismissal sets it to false, so a second dismissal does no
    // harm.
    menu = std::move(menu)
               .trigger(std::move(trigger))
               .toggle_trigger(on_app([](App& a, Tx&) {
                   if (a.editor)
                       a.editor->deck_menu_open = !a.editor->deck_menu_open;
               }))
               .on_dismiss(on_app([](App& a, Tx&) {
                   if (a.editor)
                       a.editor->deck_menu_open = false;
               }));
    // Each entry captures its deck's id by value: the handler runs long after the loop variable is
    // gone, and the id still names the right deck if the list has changed since.
    for (const auto& d : app.decks)
        menu = std::move(menu).item(quarn_kit::menu::MenuItem(d.deck.name)
                                        .checked(d.deck.id == e.deck_id)
                                        .on_select(on_app([id = d.deck.id](App& a, Tx&) {
                                            if (!a.editor)
                                                return;
                                            a.editor->deck_menu_open = false;
                                            // Picking the deck already chosen just closes the
                                            // menu. For another deck the id is stored before the
                                            // suggestions are reloaded, since that call takes no
                                            // argument and has to find the new deck in the state.
                                            if (a.editor->deck_id != id) {
                                                a.editor->deck_id = id;
                                                a.load_tag_suggestions();
                                            }
                                        })));
    El picker = std::move(menu).build(kit, overlays);
    // The pill may grow to the width of the row and no further. The picker repeats the trigger's
    // shrink factor and zero minimum, because every level of nesting has to be able to shrink
    // before the text inside can truncate. Radius 16 is half the height, which makes the ends
    // round.
    return row()
        .key("deck-pill")
        .max_width(Dimension::percent(1))
        .height(32)
        .padding(6, 6, 0, 0)
        .radius(16)
        .fill(pill_fill(kit))
        .align_items(AlignItems::Center)
        .child(std::move(picker).flex(0, 1, Dimension::automatic()).min_width(Dimension::points(0)));
}

// Both keys are made from the tag's text, so the row relies on a card's tags being distinct. The
// round remove button is 24 high in a chip of 32, leaving 4 above and below; the right padding of
// 4 gives it the same space at the end.
El tag_chip_removable(const Kit& kit, const std::string& tag) {
    const Color accent = kit.palette.text_accent;
    El remove =
        kit.interactive(quarn::el::el()
                            .key("remove-" + tag)
                            .role("button")
                            .label("Remove " + tag)
                            .width(24)
                            .height(24)
                            .radius(12)
                            .align_items(AlignItems::Center)
                            .justify(JustifyContent::Center)
                            .child(quarn::el::icon(*kit.icon_close, 12).color(kit.alpha(accent, 0.7f))))
            .on_click(on_app([tag](App& a, Tx&) {
                // Removes by text and not by position, so a press still hits the right tag if the
                // list has changed since the chip was built.
                if (a.editor)
                    kestrin_desktop::editor::remove_tag(a.editor->tags, tag);
            }));
    return row()
        .key("tag-" + tag)
        .height(32)
        .padding(12, 4, 0, 0)
        .gap(2)
        .radius(16)
        .fill(kit.alpha(accent, 0.18f))
        .align_items(AlignItems::Center)
        .child(quarn::el::text("#" + tag).font(CHIP_FONT).color(accent))
        .child(std::move(remove));
}

El tag_field(const CardEditor& e, const Kit& kit) {
    const bool focused = e.tag_input.focused;
    // The field is 150 wide while it has focus or holds text and shrinks to 76 otherwise, so a
    // half-typed tag stays readable after the focus moves on.
    const bool wide = focused || !e.tag_input.text().empty();
    El input = quarn::el::text_input(e.tag_input, CHIP_FONT)
                   .key("tag-draft")
                   .single_line()
                   .width(Dimension::percent(1))
                   .color(kit.palette.text_base)
                   .placeholder("Tag", kit.palette.text_faint)
                   .selection_color(kit.selection());
    // The element is built from the const editor, but typing needs the live one. This handler
    // finds it at the time of the edit and gives null when the editor has closed.
    input = std::move(input).bind_input_state(quarn::el::make_handler<App, quarn::el::EditSig>(
        [](App& a) -> quarn::edit::TextEdit* { return a.editor ? &a.editor->tag_input : nullptr; }));
    input = quarn::el::on_change<App>(std::move(input), [](App& a, Tx&) {
        if (a.editor)
            a.editor->commit_tag_draft();
    });
    // The suggestions' arrows, Return and Escape, and Backspace on an empty draft, come first.
    input = quarn::el::on_input_key<App>(std::move(input), [](App& a, const quarn::keys::KeyEvent& event,
                                                              Tx& tx) { return a.tag_key(event, tx); });
    // Unique in the window: the tag suggestions find it by key.
    return row()
        .key("tag-field")
        .width(wide ? 150.0f : 76.0f)
        .height(32)
        .padding(9, 10, 0, 0)
        .gap(4)
        .radius(16)
        .align_items(AlignItems::Center)
        .border(kit.alpha(kit.palette.text_base, focused ? 0.3f : 0.18f), 1)
        // A press anywhere on the chip goes to its one input.
        .role("textbox")
        .child(quarn::el::icon(icons::PLUS, 13).key("plus").color(kit.alpha(kit.palette.text_base, 0.6f)))
        .child(row()
                   .key("tag-draft-box")
                   .flex(1, 1, Dimension::points(0))
                   .min_width(Dimension::points(0))
                   .child(std::move(input)));
}

// The suggestions under the tag field while it has focus and something to suggest.
void tag_menu(const CardEditor& e, const Kit& kit, std::vector<El>& overlays) {
    // Focus alone does not bring the list up: a dismissal holds until `tag_menu_dismissed` is
    // cleared elsewhere in the state.
    if (!e.tag_input.focused || e.tag_menu_dismissed)
        return;
    // Used here as the list of suggestions, one row for each entry. An empty list shows no popup,
    // not an empty box.
    const auto draft = e.tag_draft();
    if (draft.empty())
        return;
    // The second argument is the key of the element to hang the popup from and must match the key
    // that `tag_field` gives its row.
    pickers::PopupList list("tag-menu", "tag-field");
    list.label = "Tags";
    list.width = 240;
    list.max_height = 224;
    list.side = quarn::el::AnchorSide::Below;
    list.align = quarn::el::AnchorAlign::Start;
    for (auto t : draft)
        list.items.emplace_back(std::string(t), std::string(t));
    // The choice is an index into an earlier list, which may have been longer. With 3 suggestions
    // a choice of 1 is highlighted, while a leftover 4 is ignored and no row is marked.
    if (e.tag_choice && *e.tag_choice < draft.size())
        list.highlighted = e.tag_choice;
    // Writes the same index the highlight is read from, so the pointer moves the one shared choice
    // and does not add a second highlight.
    list.on_hover = [](App& a, std::size_t row) {
        if (a.editor)
            a.editor->tag_choice = row;
    };
    // After adding the tag, the draft is emptied and the choice dropped with it, as that index
    // belonged to the suggestions for the old draft.
    list.on_pick = [](App& a, const std::string& tag) {
        if (!a.editor)
            return;
        kestrin_desktop::editor::add_tag(a.editor->tags, tag);
        a.editor->tag_input.clear();
        a.editor->tag_choice.reset();
    };
    pickers::build_overlay(list, kit, overlays);
}

El fields_row(const App& app, const CardEditor& e, const Kit& kit, std::vector<El>& overlays) {
    // Wraps, so many tags flow onto further lines. The deck pill comes first and the tag field
    // last, which puts each new chip just before the place where the next tag is typed.
    El fields = row().key("fields").width(Dimension::percent(1)).gap(6).align_items(AlignItems::Center);
    fields.style.flex_wrap = quarn::layout::FlexWrap::Wrap;
    fields = std::move(fields).child(deck_pill(app, e, kit, overlays));
    for (const auto& t : e.tags)
        fields = std::move(fields).child(tag_chip_removable(kit, t));
    return std::move(fields).child(tag_field(e, kit));
}

El footer(const App& app, const CardEditor& e, const Kit& kit) {
    (void)app;
    El f = row()
               .key("footer")
               .width(Dimension::percent(1))
               .padding(0, 0, 4, 0)
               .gap(6)
               .align_items(AlignItems::Center);
    // A new card has no id yet, hence neither a history to open nor anything stored to delete.
    if (e.card_id) {
        // The id is copied into the handler, which therefore does not need the editor to read it.
        f = std::move(f).child(button(kit, "history", "History", ButtonVariant::GhostMuted, keys::HISTORY,
                                      on_app([id = *e.card_id](App& a, Tx&) { a.open_history(id); }),
                                      "Card history"));
        // Label and variant follow `delete_armed`, while key and handler are the same in both
        // stages. The step from armed to deleted is therefore decided in `delete_editor_card`, not
        // here.
        f = std::move(f).child(button(kit, "delete", e.delete_armed ? "Delete this card" : "Delete card",
                                      e.delete_armed ? ButtonVariant::Danger : ButtonVariant::GhostMuted,
                                      std::nullopt, on_app([](App& a, Tx&) { a.delete_editor_card(); })));
    }
    // The spacer takes up the free width and keeps Cancel and Save at the right end, with or
    // without the two buttons on the left.
    return std::move(f)
        .child(quarn::el::spacer().key("footer-spacer").flex(1, 1, Dimension::points(0)))
        .child(button(kit, "cancel", "Cancel", ButtonVariant::Ghost, keys::EDITOR_CANCEL,
                      on_app([](App& a, Tx&) { a.close_editor(); })))
        .child(button(kit, "save", "Save card", ButtonVariant::Contrast, keys::EDITOR_SAVE,
                      on_app([](App& a, Tx&) { a.save_editor(); })));
}

// Gives the row its looks but no click handler. `with_add_handler` adds that and finds the button
// by its key "add", so the key has to stay the same in both.
El add_side_ruled(const Kit& kit) {
    const Color ink = kit.alpha(kit.palette.text_base, 0.6f);
    El add = kit.interactive(row()
                                 .key("add")
                                 .role("button")
                                 .label("Add side")
                                 .height(32)
                                 .padding(12, 12, 0, 0)
                                 .gap(6)
                                 .radius(16)
                                 .fill(pill_fill(kit))
                                 .align_items(AlignItems::Center)
                                 .child(quarn::el::icon(icons::PLUS, 13).color(ink))
                                 .child(quarn::el::text("Side").font(CHIP_FONT).color(ink)));
    return row()
        .key("add-side")
        .width(Dimension::percent(1))
        .padding(12, 24, 12, 12)
        .align_items(AlignItems::Center)
        .child(std::move(add))
        .child(quarn::el::spacer().key("spacer").flex(1, 1, Dimension::points(0)))
        .child(quarn::el::text("or type --- on its own line")
                   .key("hint")
                   .font(font(13, 400, 18))
                   .color(kit.alpha(kit.palette.text_base, 0.3f)));
}

// "Add side": the last side when it is still empty, else a new empty one, takes the focus.
void add_side(App& a) {
    if (!a.editor)
        return;
    CardEditor& e = *a.editor;
    // `back()` needs at least one side in the list. With sides "a" and "b" a third is inserted at
    // index 2; with "a" and an empty second, the second takes the focus and the count stays at
    // two. A side holding just spaces does not count as empty.
    if (e.sides.back().edit.text().empty()) {
        e.focus_side(e.sides.back().id, 0);
        return;
    }
    // Inserting at `size()` appends. The call returns the new side's id, which `focus_side`
    // expects, as sides are named by id and not by index.
    e.focus_side(e.insert_side(e.sides.size(), ""), 0);
}

// Looks at direct children and no deeper, so the button must remain an immediate child of the row.
// If none has the key, the row comes back unchanged and the press does nothing.
El with_add_handler(El add_row) {
    for (auto& c : add_row.children_)
        if (c.key_ == "add")
            c = std::move(c).on_click(on_app([](App& a, Tx&) { add_side(a); }));
    return add_row;
}

El ruled_sides(const CardEditor& e, const Kit& kit) {
    El sides = col().key("sides").width(Dimension::percent(1)).padding(0, 0, 26, 20);
    for (std::size_t i = 0; i < e.sides.size(); ++i) {
        // A rule goes above each side but the first, so three sides get two. It is keyed by the id
        // of the side below it, which keeps the keys steady when a side is inserted or removed
        // further up.
        if (i > 0)
            sides = std::move(sides).child(
                dashed_rule(kit, "rule-" + std::to_string(e.sides[i].id)).margin(0, 0, 20, 20));
        sides = std::move(sides).child(col()
                                           .key("pad-" + std::to_string(e.sides[i].id))
                                           .width(Dimension::percent(1))
                                           .padding(24, 24, 0, 0)
                                           .child(side_field(e, i, kit)));
    }
    // The sides alone scroll once they pass 400. The add row is outside this element and stays in
    // view however long the card is.
    El scroll = col()
                    .key("sides-scroll")
                    .width(Dimension::percent(1))
                    .max_height(Dimension::points(400))
                    .scroll_y(false)
                    .child(std::move(sides));
    // With little text the card still stands 300 high, and the "room" spacer takes up the
    // difference so that the add row sits at the bottom.
    return card_surface(col()
                            .key("sides-card")
                            .width(Dimension::percent(1))
                            .min_height(Dimension::points(300))
                            .clip_rounded(18)
                            .child(std::move(scroll))
                            .child(quarn::el::spacer().key("room").flex(1, 1, Dimension::points(0)))
                            .child(with_add_handler(add_side_ruled(kit))),
                        kit, false, 18);
}

// The form chosen by the experiment preference: a bordered box for each side in place of one card
// with dashed rules.
El separate_sides(const CardEditor& e, const Kit& kit) {
    El sides = col().key("sides").width(Dimension::percent(1)).min_height(Dimension::points(260)).gap(10);
    for (std::size_t i = 0; i < e.sides.size(); ++i) {
        const auto& s = e.sides[i];
        El box = col()
                     .key("side-box-" + std::to_string(s.id))
                     .width(Dimension::percent(1))
                     .padding(16)
                     .border(s.edit.focused ? kit.palette.border_focus : kit.palette.border_base, 1)
                     .role("textbox")
                     .child(side_field(e, i, kit));
        // The last box grows to fill the minimum height of 260. A single side takes all of it;
        // with more, the earlier ones keep the height of their text.
        if (i + 1 == e.sides.size())
            box = std::move(box).flex(1, 1, Dimension::automatic());
        sides = std::move(sides).child(std::move(box));
    }
    // The same `add_side` as in the ruled form. Here the handler can be set while the button is
    // being built, so no search by key is needed.
    El add = quarn_kit::actions::Button("Add side")
                 .with_icon(icons::PLUS)
                 .with_variant(ButtonVariant::Ghost)
                 .map_element([](El b) {
                     return std::move(b).key("add").on_click(on_app([](App& a, Tx&) { add_side(a); }));
                 })
                 .build(kit);
    return col()
        .key("sides-separate")
        .width(Dimension::percent(1))
        .gap(8)
        .child(col()
                   .key("sides-scroll")
                   .width(Dimension::percent(1))
                   .max_height(Dimension::points(400))
                   .scroll_y(false)
                   .child(std::move(sides)))
        .child(row().key("add-side").width(Dimension::percent(1)).child(std::move(add)));
}

// The field of a side styled as it is typed: list lines as blocks, the Markdown's spans. The
// spans come first: their one reading of the Markdown also gives the list items the blocks are
// made from, which a long side would otherwise read a second time. They come flat, so the field
// takes them as they are.
El styled_input(const kestrin_desktop::editor::Side& side, const markup::Palette& palette,
                std::optional<markup::CaretLines> lines, const Font& font) {
    auto spans = markup::flat_markup_spans(side.edit.text(), palette, lines, font.size);
    // The blocks go onto a copy, as the side is const and they serve display alone. Typing does
    // not reach this copy: `side_field` binds the input to the side's own text.
    quarn::edit::TextEdit shown = side.edit;
    shown.set_blocks(markup::list_blocks(side.edit.text()));
    El input = quarn::el::text_input(shown, font);
    // The spans have to be in place before `sync_input_rich` runs, since it is called to bring the
    // input in line with them.
    if (input.input) {
        input.input->extra_spans = std::move(spans);
        input.sync_input_rich();
    }
    return input;
}

} // namespace

// `index` must be in range, as `at` throws otherwise. It is used during the build and no further:
// the handlers capture the side's id, because indexes shift when sides are split, merged or
// inserted.
El side_field(const CardEditor& e, std::size_t index, const Kit& kit) {
    const auto& side = e.sides.at(index);
    // Filled by position, so the order of the four colors has to match the fields of
    // `markup::Palette`.
    const markup::Palette palette{kit.palette.text_faint, kit.palette.text_accent, kit.palette.text_muted,
                                  kit.palette.bg_layer_03};
    // Text without markup skips the copy, the spans and the blocks. The key "input" is set after
    // the choice, so both forms carry the same one and typing the first marker does not swap the
    // field for another.
    const bool styled = markup::styled(side.edit.text());
    El input = styled ? styled_input(side, palette, markup::caret_lines(side), SIDE_FONT)
                      : quarn::el::text_input(side.edit, SIDE_FONT);
    input = std::move(input)
                .key("input")
                .width(Dimension::percent(1))
                .color(kit.palette.text_base)
                .placeholder(e.sides.size() == 1 ? "Write in Markdown" : "Empty side", kit.palette.text_faint)
                .selection_color(kit.selection());
    // Typing edits the side's own state; the card may split at a typed rule line.
    const std::uint32_t id = side.id;
    input = std::move(input).bind_input_state(
        quarn::el::make_handler<App, quarn::el::EditSig>([id](App& a) -> quarn::edit::TextEdit* {
            // Null in two cases: the editor has closed, or the side with this id is gone, for
            // instance merged into its neighbor between the build and the key press.
            if (!a.editor)
                return nullptr;
            kestrin_desktop::editor::Side* s = a.editor->side(id);
            return s ? &s->edit : nullptr;
        }));
    // Takes no id, unlike the key handler below: the check for rule lines is left to the editor as
    // a whole.
    input = quarn::el::on_change<App>(std::move(input), [](App& a, Tx&) {
        if (a.editor)
            a.editor->split_at_rules();
    });
    // The side's own keys before plain editing: list continuation on Return, moves between
    // sides, merges, emphasis, save and cancel.
    input = quarn::el::on_input_key<App>(std::move(input), [id](App& a, const quarn::keys::KeyEvent& event,
                                                                Tx&) { return a.side_key(id, event); });
    return col()
        .key("side-" + std::to_string(side.id))
        .width(Dimension::percent(1))
        // A press on the side goes to its input, which places the caret where it lands.
        .role("textbox")
        .child(std::move(input));
}

// Reads `*app.editor` without a test, so the caller must make sure that an editor is open.
void editor_view(const App& app, const Kit& kit, std::vector<El>& overlays) {
    const CardEditor& e = *app.editor;
    const std::string title = e.card_id ? "Edit card" : "New card";
    // The deck pill is built in the middle of the dialog, but its menu layers must follow the
    // dialog in `overlays` to lie above it. They are gathered here and appended once the dialog is
    // in.
    std::vector<El> menus;
    // A preference that was never set counts as false and gives the ruled form.
    const bool separate = app.prefs.get_bool("experiment.separate-sides").value_or(false);
    Font title_font = kit.label_strong;
    title_font.size = 16;
    const auto close = on_app([](App& a, Tx&) { a.close_editor(); });

    El header = row()
                    .key("header")
                    .width(Dimension::percent(1))
                    .padding(16)
                    .align_items(AlignItems::Center)
                    .child(quarn::el::text(title)
                               .key("title")
                               .font(title_font)
                               .color(kit.palette.text_base)
                               .flex(1, 1, Dimension::points(0)))
                    .child(quarn_kit::actions::IconButton(*kit.icon_close)
                               .label("Close")
                               .map_element([close](El b) {
                                   return std::move(b)
                                       .key("close")
                                       .width(20)
                                       .height(20)
                                       .margin(0, -2, -2, 0)
                                       .on_click(close);
                               })
                               .build(kit));
    El write = col()
                   .key("write")
                   .width(Dimension::percent(1))
                   .padding(16, 16, 0, 16)
                   .gap(10)
                   .child(separate ? separate_sides(e, kit) : ruled_sides(e, kit))
                   .child(fields_row(app, e, kit, menus));
    // The error stands between the fields and the footer, close to the button that was pressed,
    // and takes no room when there is none.
    if (e.error)
        write = std::move(write).child(error_text(kit, *e.error));
    write = std::move(write).child(footer(app, e, kit));

    El dialog =
        kit.elevate(col()
                        .key("editor-dialog")
                        .role("dialog")
                        .label(title)
                        .width(Dimension::percent(1))
                        .max_width(Dimension::points(620))
                        .radius(12)
                        .fill(kit.palette.bg_layer_02)
                        .border(kit.palette.border_muted, 1)
                        // A press inside stops here instead of closing the editor.
                        .on_click(on_app([](App&, Tx&) {}))
                        .child(std::move(header))
                        .child(col().key("body").width(Dimension::percent(1)).child(std::move(write))),
                    kit.elevation_overlay);

    // The scrim just darkens. It has no handler of its own, because the layer pushed after it
    // covers the same area and takes the clicks beside the dialog.
    overlays.push_back(quarn::el::el()
                           .key("editor-scrim")
                           .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                           .width(Dimension::percent(1))
                           .height(Dimension::percent(1))
                           .fill(kit.palette.scrim));
    overlays.push_back(col()
                           .key("editor-layer")
                           .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                           .width(Dimension::percent(1))
                           .height(Dimension::percent(1))
                           .padding(16)
                           .align_items(AlignItems::Center)
                           .justify(JustifyContent::Center)
                           // A click beside the dialog closes it only when nothing was typed:
                           // typed text stays until it is saved or thrown away.
                           .on_click(on_app([](App& a, Tx&) { a.dismiss_editor(); }))
                           // A modal scope: Tab stays in the editor, not in the page behind it;
                           // its Escape is the explicit cancel.
                           .on_click_outside<App>([](App& a, Tx&) { a.close_editor(); })
                           .child(std::move(dialog)));
    // Moved in after the dialog layer so that an open deck menu is not covered by it.
    for (auto& m : menus)
        overlays.push_back(std::move(m));
    // Comes last and pushes nothing unless the tag field has the focus and suggestions to show.
    tag_menu(e, kit, overlays);
}

// The same run of sides and rules as in the ruled dialog, without its card surface, scroll area
// and add row; the experiment preference is not consulted. A new side can still come from typing a
// rule line, as `side_field` brings its handlers along.
El inline_sides(const App& app, const Kit& kit) {
    const CardEditor& e = *app.editor;
    El sides = col().key("inline-sides").width(Dimension::percent(1));
    for (std::size_t i = 0; i < e.sides.size(); ++i) {
        if (i > 0)
            sides = std::move(sides).child(
                dashed_rule(kit, "rule-" + std::to_string(e.sides[i].id)).margin(0, 0, 20, 20));
        sides = std::move(sides).child(col()
                                           .key("inline-" + std::to_string(e.sides[i].id))
                                           .width(Dimension::percent(1))
                                           .padding(24, 24, 0, 0)
                                           .child(side_field(e, i, kit)));
    }
    return sides;
}

El inline_footer(const App& app, const Kit& kit) {
    const CardEditor& e = *app.editor;
    El f = row().key("inline-footer").width(Dimension::percent(1)).gap(6).align_items(AlignItems::Center);
    // Either the error or a spacer fills the free width, so Cancel and Save keep their place at
    // the right when an error comes or goes.
    if (e.error)
        f = std::move(f).child(error_text(kit, *e.error).flex(1, 1, Dimension::points(0)));
    else
        f = std::move(f).child(quarn::el::spacer().key("footer-spacer").flex(1, 1, Dimension::points(0)));
    return std::move(f)
        .child(button(kit, "cancel", "Cancel", ButtonVariant::Ghost, keys::EDITOR_CANCEL,
                      on_app([](App& a, Tx&) { a.close_editor(); })))
        .child(button(kit, "save", "Save card", ButtonVariant::Contrast, keys::EDITOR_SAVE,
                      on_app([](App& a, Tx&) { a.save_editor(); })));
}

} // namespace kestrin_desktop::view::editor
