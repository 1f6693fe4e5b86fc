#pragma once
// The cards screen: the first-run page, the no-decks page, and a deck's page with its tools
// row and its cards as a grid, a list or a column with the detail of one card. Built every
// frame from the state; the handlers change it through the state's commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/app.hpp"
#include "app/view/builders.hpp"
#include "quarn/kit/markdown/style.hpp"
#include "quarn/kit/shell/toolbar.hpp"

namespace kestrin_desktop::view::cards {

using kestrin_core::model::CardView;
using state::App;

// What the root view places: the page, the toolbar's content (none on the first-run page) and
// the overlay layers of an open menu.
struct Screen {
    El content;
    std::optional<quarn_kit::shell::toolbar::Toolbar> toolbar;
    std::vector<El> overlays;
};

Screen cards_screen(const App& app, const Kit& kit);

// Opens the file dialog for an export from the other program; the chosen file is imported, a
// failure of the dialog shows as the error and a cancel changes nothing.
void ask_import(quarn::el_tx::Tx& tx);

// The search field over the state's search box.
El search_box(const App& app, const Kit& kit);
// "Couldn’t start the Kestrin core, so this is sample data. " and why.
El sample_data_note(const Kit& kit, std::string_view note);

// ---- cells ----

// The grid's columns for a card area `width` points wide (3 before it is measured).
int grid_columns(float width);
// A grid tile's width for that area.
float tile_width(float width, int columns);

El grid_view(const App& app, const Kit& kit);
El list_view(const App& app, const Kit& kit);
El column_view(const App& app, const Kit& kit, El search, std::optional<El> notice);

El card_tile(const CardView& card, bool large, const Kit& kit, float width, bool selected, bool active,
             std::int64_t now_ms);
// How many tiles this process has built (their Markdown rendered); memo hits don't count. For
// benchmarks and tests that check scrolling renders a card once.
std::uint64_t tile_builds();
El tile_memo(const App& app, const CardView& card, const Kit& kit, bool large, float width);
El card_row(const CardView& card, const Kit& kit, bool selected, bool active, std::int64_t now_ms);
El compact_row_memo(const App& app, const CardView& card, const Kit& kit);
El new_card_cell(const Kit& kit, std::string_view key, float min_height);
El card_footer(const CardView& card, const Kit& kit, bool show_hidden_sides, std::int64_t now_ms);
El tile_foot(const CardView& card, const Kit& kit, float padding, std::int64_t now_ms);
// The vertical scroller the grid, the list and the column's list sit in.
El scroll_area(std::string_view key, El content);

// The footer's time: the time until due, "due" (flag set) once due, or "new" without a schedule.
std::pair<std::string, bool> when_text(const CardView& card, std::int64_t now_ms);
// A tile front's text style by the length of its one-line preview.
quarn::text::Font front_text_style(const Kit& kit, std::string_view front);
// A cheap guess of the front's rendered height at `width`, to decide the bottom fade.
float front_height_estimate(std::string_view text, const quarn::text::Font& style, float width);

// The kit's Markdown style around a card's body text. Headings stay larger than the body, at
// the sizes the editor draws them (1.4, 1.25 and 1.12 times it, weight 600): the kit's own
// heading fonts are sized for its own body text and would fall below a card's larger one.
quarn_kit::markdown::style::MarkdownStyle card_markdown_style(const Kit& kit, const quarn::text::Font& body);

// The frame clock of the state in milliseconds, for due texts.
std::int64_t now_ms(const App& app);

} // namespace kestrin_desktop::view::cards
