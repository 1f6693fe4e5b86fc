// The cards screen's pages: the first-run introduction, "No decks yet", and a deck's page with
// its toolbar, tools row, notice line and card area.

#include <algorithm>
#include <cmath>

#include "app/keys/dialog.hpp"
#include "app/keys/table.hpp"
#include "app/state/cards.hpp"
#include "app/view/cards/cards.hpp"
#include "app/view/cards/icons.hpp"
#include "app/view/icons.hpp"
#include "core/model/content.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view::cards {

using kestrin_core::protocol::CardSort;
using namespace quarn::el::names;
using quarn_kit::actions::Button;
using quarn_kit::actions::IconButton;
namespace behaviour = state::cards;
using kestrin_core::model::DeckSummary;

namespace {

// Wraps a lambda over App as a stored click handler, the form that the menus and blank_state take;
// buttons with on_press or on_click name App themselves.
template <class Body>
quarn::el::HandlerFn<ClickSig> on_app(Body body) {
    return make_handler<App, ClickSig>(std::move(body));
}

// `name` goes into the card area's key, `menu` is the text on the trigger and in the menu, and
// `icon` points to one of the constants in icons.hpp.
struct ViewInfo {
    const char* name;
    const char* menu;
    std::uint8_t shortcut;
    const quarn::text::icon::IconGlyph* icon;
};
// Indexed by the numeric value of state::CardsView without a bounds check, so the rows must follow
// the enumerators' order and a new view needs a row here.
constexpr ViewInfo VIEWS[] = {
    {"Grid", "Grid view", keys::GRID_VIEW, &icons::GRID},
    {"List", "List view", keys::LIST_VIEW, &icons::LIST},
    {"Column", "Column view", keys::COLUMN_VIEW, &icons::COLUMN},
};

// `short_label` is drawn on the trigger, `menu` names the menu item and ends the help text, and
// the last two caption the direction button.
struct SortInfo {
    const char* short_label;
    const char* menu;
    const char* ascending;
    const char* descending;
};
// Indexed by the value of CardSort's kind, so the order is fixed by that type. The menu loop in
// sort_controls runs to 8 and has to grow along with this table. Random has no direction, so both
// its captions are the same.
constexpr SortInfo SORTS[] = {
    {"Created", "Date created", "Oldest first", "Newest first"},
    {"Updated", "Last updated", "Oldest first", "Newest first"},
    {"Name", "Alphanumeric", "A to Z", "Z to A"},
    {"Due", "Due date", "Soonest first", "Latest first"},
    {"Reviewed", "Last reviewed", "Oldest first", "Newest first"},
    {"Interval", "Last interval", "Shortest first", "Longest first"},
    {"Retention", "Retention rate", "Lowest first", "Highest first"},
    {"Random", "Random", "Shuffle again", "Shuffle again"},
};

const ViewInfo& view_info(state::CardsView v) { return VIEWS[static_cast<std::size_t>(v)]; }

// Starts from a copy of `base`, so whatever is not set here, such as the typeface, carries over.
quarn::text::Font style_of(const quarn::text::Font& base, float size, float weight, float line,
                           float tracking) {
    quarn::text::Font f = base;
    f.size = size;
    f.weight = weight;
    f.line_height = line;
    f.letter_spacing = tracking;
    return f;
}

// A button whose label is followed by its key as a cap. Keys go on the built element: a
// disabled button runs none of its modifiers.
Button keyed_button(std::string_view label, std::string keys, const Kit& kit, bool primary) {
    auto content = keycap_label(std::string(label), std::move(keys), kit, primary);
    // The button offers its font and colour, but only the colour is used: keycap_label sets its
    // own fonts for the label and the keys.
    return Button(label).content([content](const quarn::text::Font&, Color c) { return content(c); });
}

// Null both when no deck is chosen and when the chosen id is no longer in the list, so callers
// must check. The pointer leads into app.decks and is meant for use within one build of the view.
const DeckSummary* selected_deck(const App& app) {
    if (!app.deck)
        return nullptr;
    for (const auto& d : app.decks)
        if (d.deck.id == *app.deck)
            return &d;
    return nullptr;
}

// A card peeking out behind the top one: pinned where it sits, since the runtime doesn't draw
// a static offset, and turned by `angle` radians about its centre.
El back_card(const Kit& kit, std::string_view key, float x, float y, float angle, float opacity) {
    return quarn::el::el()
        .key(key)
        .pin(x, y, std::nullopt, std::nullopt)
        .width(300)
        .height(172)
        .rotation(angle)
        .opacity(opacity)
        .radius(10)
        .fill(kit.palette.bg_layer_01)
        .border(kit.palette.border_muted, 1)
        .shadow(kit.dark_a(kit.dark ? 0.35f : 0.07f), 6, 18);
}

El first_run_page(const App& app, const Kit& kit) {
    // Title and count come from the chosen deck. Without one the page still builds, with a fixed
    // title and a count of 0.
    const DeckSummary* d = selected_deck(app);
    const std::string title = d ? d->deck.name : std::string("Kestrin basics");
    const std::uint64_t n = d ? d->cards : 0;

    // Pinned to the corner of the stack like the two cards behind it, so that the three overlap
    // instead of being laid out one after another.
    El top =
        col()
            .key("top")
            .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
            .width(300)
            .height(172)
            .padding(22)
            .gap(10)
            .radius(10)
            .fill(kit.palette.bg_layer_01)
            .border(kit.palette.border_base, 1)
            .shadow(kit.dark_a(kit.dark ? 0.4f : 0.1f), 10, 28)
            .child(
                quarn::el::text("Front").key("side").font(kit.caption_strong).color(kit.palette.text_faint));
    // Both checks are needed: calling front() on an empty vector is undefined, and a card may come
    // without sides. The top card then shows only its "Front" caption.
    if (!app.cards.empty() && !app.cards.front().sides.empty()) {
        quarn_kit::markdown::Markdown md;
        md.source = app.cards.front().sides.front();
        top = std::move(top).child(
            std::move(md).render(card_markdown_style(kit, style_of(kit.label, 20, 500, 26, 0))).key("front"));
    }
    // Children are added from back to front. The stack is 16 points taller than a card, which
    // leaves room for the offset of the rearmost: at 10 points down it ends at 182 of 188 before
    // it is turned. Its 0.07 radians are about 4 degrees, the other card's -0.04 about 2.3 the
    // other way.
    El stack = quarn::el::el()
                   .key("stack")
                   .width(300)
                   .height(188)
                   .child(back_card(kit, "back-2", 10, 10, 0.07f, 0.6f))
                   .child(back_card(kit, "back-1", -6, 6, -0.04f, 1.0f))
                   .child(std::move(top));

    El page = col()
                  .key("first-run")
                  .width(Dimension::percent(1))
                  .height(Dimension::percent(1))
                  .align_items(AlignItems::Center)
                  .justify(JustifyContent::Center)
                  .gap(28)
                  .padding(32, 32, 0, 0)
                  .child(std::move(stack))
                  .child(col()
                             .key("intro")
                             .gap(8)
                             .align_items(AlignItems::Center)
                             .child(quarn::el::text(title)
                                        .key("title")
                                        .font(style_of(kit.label, 26, 600, 32, -0.3f))
                                        .color(kit.palette.text_base)
                                        .max_lines(3)
                                        .align(TextAlign::Centre)
                                        .max_width(Dimension::points(480)))
                             .child(quarn::el::text((n == 1 ? std::string("1 card that shows")
                                                            : std::to_string(n) + " cards that show") +
                                                    " you how Kestrin works. Reveal each answer, then say "
                                                    "how well you knew it.")
                                        .key("lede")
                                        .font(kit.large)
                                        .color(kit.palette.text_muted)
                                        .wrap()
                                        .align(TextAlign::Centre)
                                        .max_width(Dimension::points(360))))
                  .child(row()
                             .key("start-row")
                             .gap(10)
                             .align_items(AlignItems::Center)
                             .child(keyed_button("Start review", "↩", kit, true)
                                        .with_variant(quarn_kit::actions::ButtonVariant::Contrast)
                                        .map_element([](El e) { return std::move(e).default_button(); })
                                        // Without its deck there is nothing to introduce: no
                                        // review of every deck starts in its place.
                                        .on_press<App>([](App& a, Tx&) {
                                            if (a.deck)
                                                a.start_review(a.deck);
                                        })
                                        .build(kit)
                                        .key("start-review")));
    // Shown only when the state carries a fallback note; the deck's own page does not repeat it.
    if (app.fallback_note)
        page = std::move(page).child(sample_data_note(kit, *app.fallback_note));
    return page;
}

El no_decks_page(const App& app, const Kit& kit) {
    El page = col()
                  .key("no-decks")
                  .width(Dimension::percent(1))
                  .height(Dimension::percent(1))
                  .align_items(AlignItems::Center)
                  .justify(JustifyContent::Center)
                  .gap(12)
                  .padding(32, 32, 0, 0)
                  .child(quarn::el::text("No decks yet")
                             .key("title")
                             .font(kit.large_strong)
                             .color(kit.palette.text_base))
                  .child(quarn::el::text("Make a deck, or bring yours over from Mochi.")
                             .key("lede")
                             .font(kit.label)
                             .color(kit.palette.text_muted))
                  .child(row()
                             .key("actions")
                             .gap(8)
                             .padding(0, 0, 4, 0)
                             .child(Button("New deck")
                                        .on_press<App>([](App& a, Tx&) {
                                            // The handler only changes state, and the next build
                                            // of the view draws the result: the sidebar open, the
                                            // deck menu closed and a new deck begun.
                                            a.sidebar.set_open(true);
                                            a.deck_menu_open = false;
                                            // Replaces a draft that was already there, so the
                                            // entry starts fresh. Focus has to be set after this,
                                            // on the new object.
                                            a.new_deck.emplace();
                                            a.new_deck->focused = true;
                                        })
                                        .build(kit)
                                        .key("new-deck"))
                             .child(Button("Import from Mochi…")
                                        .with_icon(view::icons::IMPORT)
                                        .on_press<App>([](App&, Tx& tx) { ask_import(tx); })
                                        .build(kit)
                                        .key("import-mochi")));
    // This page returns before the deck page's message line is reached, so it shows the error
    // itself. A failed import dialog started from the button above ends up here.
    if (app.error)
        page = std::move(page).child(error_text(kit, *app.error));
    return page;
}

// The view menu, its trigger in the tools row and its layers in `overlays`.
El view_menu(const App& app, const Kit& kit, std::vector<El>& overlays) {
    const ViewInfo& current = view_info(app.view);
    const Color chevron = kit.alpha(kit.palette.text_faint, 0.6f);
    // A string of its own, because the content lambda below captures it by value and may run after
    // this function has returned.
    const std::string label = current.menu;
    El trigger =
        Button(label)
            .with_icon(*current.icon)
            .with_variant(quarn_kit::actions::ButtonVariant::Ghost)
            .help("Lay out cards as a grid, a list or a column")
            .content([label, kit, chevron](const quarn::text::Font& f, Color c) {
                return row()
                    .gap(4)
                    .align_items(AlignItems::Center)
                    .child(quarn::el::text(label).key("label").font(f).color(c))
                    .child(quarn::el::icon(*kit.icon_chevron_down, 12).key("chevron").color(chevron));
            })
            .build(kit)
            .key("view-button");
    quarn_kit::menu::Menu menu("view");
    // The menu object is made anew on each build and remembers nothing. Whether it is open lives
    // in the state, which the trigger and the dismissal change through their handlers.
    menu.open = app.view_menu_open;
    menu.min_width = 184;
    menu = std::move(menu)
               .trigger(std::move(trigger))
               .toggle_trigger(on_app([](App& a, Tx&) { a.view_menu_open = !a.view_menu_open; }))
               .on_dismiss(on_app([](App& a, Tx&) { a.view_menu_open = false; }));
    // The items follow CARDS_VIEWS, while their texts, icons and shortcuts come from VIEWS. `v` is
    // captured by value, since the handler runs long after the loop.
    for (const state::CardsView v : state::CARDS_VIEWS)
        menu = std::move(menu).item(
            quarn_kit::menu::MenuItem(view_info(v).menu)
                .icon(*view_info(v).icon)
                .checked(app.view == v)
                .shortcut(keys::shortcut_label(view_info(v).shortcut))
                .on_select(on_app([v](App& a, Tx& tx) { behaviour::switch_view(a, v, tx); })));
    return std::move(menu).build(kit, overlays);
}

// A card area under 660 points wide (the smallest windows) keeps the tools row on one line: the
// sort trigger shows its icon alone and the search box may narrow further.
bool narrow_tools(const App& app) {
    // A width of 0 means not yet measured and counts as wide. The Column view is left out because
    // its search box sits above the list and not in this row. 659 points is narrow, 660 is not.
    return app.view != state::CardsView::Column && app.grid_width > 0 && app.grid_width < 660;
}

El sort_controls(const App& app, const Kit& kit, std::vector<El>& overlays) {
    // Serves as the index into SORTS and is compared with the loop counter to tick the current
    // item.
    const std::uint8_t kind = app.sort.kind.value;
    const SortInfo& current = SORTS[kind];
    const bool narrow = narrow_tools(app);
    const Color chevron = kit.alpha(kit.palette.text_faint, 0.6f);
    std::string help = std::string("Sort by ") + current.menu;
    // Skips the 8 characters of "Sort by " and lowers the rest, so "Date created" gives "Sort by
    // date created". The cast to unsigned char keeps tolower within the values it is defined for.
    std::transform(help.begin() + 8, help.end(), help.begin() + 8,
                   [](unsigned char c) { return std::tolower(c); });
    const std::string label = narrow ? std::string() : current.short_label;
    // The button keeps its full label even in the narrow form; only the drawn text, `label`, is
    // left out there.
    Button trigger = Button(current.short_label)
                         .with_variant(quarn_kit::actions::ButtonVariant::Ghost)
                         .help(help)
                         .content([label, kit, chevron](const quarn::text::Font& f, Color c) {
                             El r = row().gap(4).align_items(AlignItems::Center);
                             // An empty text child would still take part in the row's gap of 4, so
                             // in the narrow form it is not added.
                             if (!label.empty())
                                 r = std::move(r).child(quarn::el::text(label).key("label").font(f).color(c));
                             return std::move(r).child(
                                 quarn::el::icon(*kit.icon_chevron_down, 12).key("chevron").color(chevron));
                         });
    // The wide form has no icon. The pointer stays valid because the glyph is a constant with
    // static lifetime.
    if (narrow)
        trigger.icon = &icons::SORT;
    quarn_kit::menu::Menu menu("sort");
    menu.open = app.sort_menu_open;
    menu.min_width = 184;
    menu = std::move(menu)
               .trigger(std::move(trigger).build(kit).key("sort-button"))
               .toggle_trigger(on_app([](App& a, Tx&) { a.sort_menu_open = !a.sort_menu_open; }))
               .on_dismiss(on_app([](App& a, Tx&) { a.sort_menu_open = false; }))
               .push_text("Sort by");
    // One item per row of SORTS, in table order. The cast back to CardSort::Value relies on the
    // kinds being numbered 0 to 7 in that same order.
    for (std::uint8_t k = 0; k < 8; ++k)
        menu = std::move(menu).item(
            quarn_kit::menu::MenuItem(SORTS[k].menu).checked(kind == k).on_select(on_app([k](App& a, Tx& tx) {
                behaviour::pick_sort(a, tx, CardSort(static_cast<CardSort::Value>(k)));
            })));
    El sort_trigger = std::move(menu).build(kit, overlays);

    // Names the order in force now, not the one a press would lead to: sorted by name and
    // descending, it reads "Z to A".
    const char* caption = app.sort.descending ? current.descending : current.ascending;
    // Random is tested first, so it shows the shuffle icon whatever the descending flag says.
    const quarn::text::icon::IconGlyph& arrow = kind == CardSort::Random ? icons::SHUFFLE
                                                : app.sort.descending    ? icons::DOWN
                                                                         : icons::UP;
    El direction = IconButton(arrow)
                       .label(caption)
                       .help(caption)
                       .with_variant(quarn_kit::actions::IconButtonVariant::Ghost)
                       .map_element([](El e) {
                           return std::move(e).key("sort-direction").on_click<App>([](App& a, Tx& tx) {
                               behaviour::toggle_sort_direction(a, tx);
                           });
                       })
                       .build(kit);
    return row()
        .key("sort-controls")
        .gap(2)
        .align_items(AlignItems::Center)
        .child(std::move(sort_trigger))
        .child(std::move(direction));
}

El tools_row(const App& app, const Kit& kit, std::vector<El>& overlays) {
    // The order of children is the order on screen. view_menu and sort_controls also add their
    // layers to `overlays`, which the caller hands on with the page.
    El tools = row()
                   .key("tools")
                   .width(Dimension::percent(1))
                   .height(32)
                   .padding(4, 4, 0, 0)
                   .gap(10)
                   .align_items(AlignItems::Center)
                   .child(view_menu(app, kit, overlays));
    // In the Column view card_area passes the search box to column_view instead, so a build never
    // holds two fields bound to the same search text.
    if (app.view != state::CardsView::Column)
        tools = std::move(tools).child(col()
                                           .key("search-box")
                                           .flex(1, 1, Dimension::points(0))
                                           .min_width(Dimension::points(narrow_tools(app) ? 150 : 180))
                                           .max_width(Dimension::points(320))
                                           .child(search_box(app, kit)));
    // The spacer takes up the room left over, which keeps the sort controls and the new-card
    // button at the right end even without the search box.
    return std::move(tools)
        .child(quarn::el::spacer().key("spacer"))
        .child(sort_controls(app, kit, overlays))
        .child(keyed_button("New card", "N", kit, false)
                   .with_icon(view::icons::PLUS)
                   .help("New card")
                   .shortcut("N")
                   .on_press<App>([](App& a, Tx&) { a.new_card(); })
                   .build(kit)
                   .key("new-card"));
}

// The empty deck's and the fruitless search's page: a title, a line and one button.
El blank_state(const Kit& kit, const char* key, std::string title, const char* line, const char* button_key,
               const char* button, const char* keys, quarn::el::HandlerFn<ClickSig> press) {
    // Takes the height left under the tools row and centres its content in it, so the title stays
    // in the middle as the window changes.
    El e = col()
               .key(key)
               .width(Dimension::percent(1))
               .flex(1, 1, Dimension::points(0))
               .align_items(AlignItems::Center)
               .justify(JustifyContent::Center)
               .gap(12)
               .padding(24, 24, 0, 0)
               // A heading that names a long deck wraps, centred, inside the page.
               .child(quarn::el::text(std::move(title))
                          .key("title")
                          .font(kit.large_strong)
                          .color(kit.palette.text_base)
                          .wrap()
                          .align(TextAlign::Centre)
                          .max_width(Dimension::percent(1)));
    // A null `line` leaves the sentence out, as no_results does.
    if (line)
        e = std::move(e).child(
            quarn::el::text(line).key("lede").font(kit.label).color(kit.palette.text_muted));
    // The handler arrives ready made, so it is attached to the built element with on_click rather
    // than through on_press<App>.
    return std::move(e).child(keyed_button(button, keys, kit, false)
                                  .map_element([press](El b) { return std::move(b).on_click(press); })
                                  .build(kit)
                                  .key(button_key));
}

El no_results(const App& app, const Kit& kit) {
    // Trimmed for display only: typing "  cell " gives a heading that quotes “cell”, while the
    // search text itself stays as typed.
    const std::string_view typed = kestrin_core::model::trim_whitespace(app.search.text());
    return blank_state(kit, "no-results", "No cards match \u201c" + std::string(typed) + "\u201d", nullptr,
                       "clear-search", "Clear search", "Esc",
                       on_app([](App& a, Tx&) { behaviour::clear_search(a); }));
}

El card_area(const App& app, const Kit& kit) {
    const bool searching = !app.search.text().empty();
    // An empty list has two meanings. Without search text the deck itself has no cards, and the
    // page offers to add one, whatever the view. With search text nothing matched, and the page
    // offers to clear it.
    if (app.cards.empty() && !searching) {
        const DeckSummary* d = selected_deck(app);
        return blank_state(kit, "empty", "No cards in " + (d ? d->deck.name : std::string()) + " yet",
                           "Write in Markdown. A line with only --- starts the next side.", "add-card",
                           "Add card", "N", on_app([](App& a, Tx&) { a.new_card(); }));
    }
    // In the Column view the fruitless-search page is passed in as the notice, because the search
    // box belongs to that view's left column and has to stay. In the other views the box is in the
    // tools row, so the page can replace the whole area.
    El content = app.view == state::CardsView::Column
                     ? column_view(app, kit, search_box(app, kit),
                                   app.cards.empty() ? std::optional<El>(no_results(app, kit)) : std::nullopt)
                 : app.cards.empty()                  ? no_results(app, kit)
                 : app.view == state::CardsView::List ? list_view(app, kit)
                                                      : grid_view(app, kit);
    return col()
        .key(std::string("cards-") + view_info(app.view).name)
        .width(Dimension::percent(1))
        .flex(1, 1, Dimension::points(0))
        .min_height(Dimension::points(0))
        .on_resize<App>([](App& a, quarn::el::RectF size, Tx&) {
            // Changes of up to half a point are ignored, so that rounding in the layout does not
            // keep rewriting the state: 700.0 to 700.3 is dropped, 700 to 701 is stored. This
            // width decides the narrow tools row and the left column's width in later builds.
            if (std::fabs(size.width - a.grid_width) > 0.5f)
                a.grid_width = size.width;
        })
        .child(std::move(content));
}

quarn_kit::shell::toolbar::Toolbar toolbar(const App& app, const Kit& kit, std::string title,
                                           bool with_review) {
    // A long deck name elides: the row gives way to the toolbar's other groups.
    auto bar = quarn_kit::shell::toolbar::Toolbar{}.leading(row()
                                                                .key("cards-toolbar")
                                                                .flex(0, 1, Dimension::automatic())
                                                                .min_width(Dimension::points(0))
                                                                .align_items(AlignItems::Center)
                                                                .child(quarn::el::text(std::move(title))
                                                                           .key("title")
                                                                           .font(kit.large_strong)
                                                                           .color(kit.palette.text_base)
                                                                           .truncate()));
    if (!with_review)
        return bar;
    // Counts the cards now in the list, which are the ones the button's help text speaks of.
    const std::string count = std::to_string(app.cards.size());
    const auto count_font = style_of(kit.label, 12, 500, 16, 0);
    // The button's label holds the count, as in "Review 12", but the content draws the two apart
    // so that the number can be smaller and fainter. With no cards listed the button is disabled.
    return std::move(bar).trailing(
        Button("Review " + count)
            .help("Review these cards, due or not, without scheduling them")
            .shortcut(keys::shortcut_chord(keys::DECK_CRAM))
            .content([count, count_font, kit](const quarn::text::Font& f, Color c) {
                return row()
                    .gap(8)
                    .align_items(AlignItems::Center)
                    .child(quarn::el::text("Review").key("label").font(f).color(c))
                    .child(quarn::el::text(count).key("count").font(count_font).color(kit.alpha(c, 0.6f)));
            })
            .disabled(app.cards.empty())
            .on_press<App>([](App& a, Tx&) { a.start_cram(); })
            .build(kit)
            .key("review"));
}

} // namespace

// The font is a smaller variant of the caption, and the width limit of 420 points makes a long
// reason wrap into centred lines.
El sample_data_note(const Kit& kit, std::string_view note) {
    return quarn::el::text("Couldn\u2019t start the Kestrin core, so this is sample data. " +
                           std::string(note))
        .key("offline")
        .font(style_of(kit.caption, 11, 440, 16, 0.05f))
        .color(kit.palette.text_faint)
        .wrap()
        .align(TextAlign::Centre)
        .max_width(Dimension::points(420));
}

El search_box(const App& app, const Kit& kit) {
    const bool empty = app.search.text().empty();
    // The field is built around the state's own search object. The three handlers attached below
    // divide the work: bind_edit names the text to edit, on_change reacts to an edit, and
    // on_input_key passes key events to search_box_event.
    auto field =
        quarn_kit::text_input::TextInput(app.search)
            .with_placeholder("Search cards")
            .with_icon(icons::SEARCH)
            .with_width(std::nullopt)
            .map_base([](El e) {
                // The field edits the state's own search text; its keys come first.
                e = quarn::el::bind_edit<App>(std::move(e).key("search"),
                                              [](App& a) -> quarn::edit::TextEdit& { return a.search; });
                // Runs after the text has changed, so search_edited finds the new text already in
                // the state.
                e = quarn::el::on_change<App>(std::move(e),
                                              [](App& a, Tx& tx) { behaviour::search_edited(a, tx); });
                return quarn::el::on_input_key<App>(std::move(e),
                                                    [](App& a, const quarn::keys::KeyEvent& event, Tx& tx) {
                                                        return behaviour::search_box_event(a, event, tx);
                                                    });
            })
            .map_action([](El e) {
                // The field's action button clears the search through the same call as the "Clear
                // search" button of the no-results page.
                return std::move(e).on_click<App>([](App& a, Tx&) { behaviour::clear_search(a); });
            });
    // There is something to clear only while the field holds text. Spaces count as text here,
    // since nothing is trimmed.
    field.clearable = !empty;
    // While empty and unfocused, the field shows the key that focuses it.
    if (empty && !app.search.focused)
        return std::move(field).trailing(keys::key_cap(kit, "/").key("search-key")).build(kit);
    return std::move(field).build(kit);
}

void ask_import(Tx& tx) {
    // The dialog is handed over and this function returns at once. The answer arrives later in the
    // callback, which captures nothing and gets the state as an argument.
    quarn::file_dialog::Pending dialog;
    dialog.title = "Import from Mochi";
    dialog.filters.push_back({"Mochi export", {"mochi"}});
    tx.file_dialog<App>(std::move(dialog), [](App& a, const quarn::file_dialog::Answer& answer, Tx&) {
        // Failure is tested first, then whether a path came back. A cancelled dialog matches
        // neither branch and leaves the state alone. Only the first path is imported.
        if (answer.failed())
            a.error = answer.error;
        else if (!answer.paths.empty())
            a.import_mochi(answer.paths.front());
    });
}

Screen cards_screen(const App& app, const Kit& kit) {
    Screen s;
    // The first-run page wins over everything else and returns without a toolbar or overlays.
    if (app.first_run) {
        s.content = first_run_page(app, kit);
        return s;
    }
    const DeckSummary* d = selected_deck(app);
    // Also reached when decks exist but the chosen one is not among them. Past this point `d` is
    // not null.
    if (!d) {
        s.content = no_decks_page(app, kit);
        s.toolbar = toolbar(app, kit, "Decks", false);
        return s;
    }
    s.toolbar = toolbar(app, kit, d->deck.name, true);
    // Building the tools row fills s.overlays as a side effect, so the layers of an open menu
    // travel in the same Screen as the page.
    El page = col()
                  .key("deck")
                  .width(Dimension::percent(1))
                  .height(Dimension::percent(1))
                  .min_height(Dimension::points(0))
                  .padding(12, 12, 4, 0)
                  .gap(14)
                  .child(tools_row(app, kit, s.overlays));
    // At most one message line is shown, and an error hides a notice until it is cleared.
    if (app.error)
        page = std::move(page).child(error_text(kit, *app.error));
    else if (app.notice)
        page = std::move(page).child(
            quarn::el::text(*app.notice).key("notice").font(kit.label).color(kit.palette.text_muted).wrap());
    // Added last, so the card area stretches over whatever height the tools row and the message
    // line leave.
    s.content = std::move(page).child(card_area(app, kit));
    return s;
}

} // namespace kestrin_desktop::view::cards
