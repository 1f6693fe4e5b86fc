// The cards as cells: the grid's and the list's virtual rows of tiles, the column's compact
// rows, the "New card" cell that opens each layout, and the footer tiles and rows share.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/keys/dialog.hpp"
#include "app/state/cards.hpp"
#include "app/ui/card_text.hpp"
#include "app/ui/time.hpp"
#include "app/view/cards/cards.hpp"
#include "app/view/icons.hpp"
#include "base/hash_append.hpp"
#include "core/home.hpp"
#include "quarn/kit/markdown/lead.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/quarn/el/names.hpp"
#include "quarn/quarn/memo/scope.hpp"

namespace kestrin_desktop::view::cards {

using namespace quarn::el::names;

namespace {

// Used both between the cells of a grid row and as the padding under each row, so the gaps match
// in both directions. grid_columns has the same 12 inside its formula, so the two change together.
constexpr float GRID_GAP = 12.0f;
// Applies to grid tiles and to the grid's "New card" cell; large tiles in the list pass 0 and take
// the height of their content.
constexpr float TILE_MIN_HEIGHT = 156.0f;
// The most of a front a tile renders: more than its face shows at any width (a face is at
// most 200 points high), and a bound on the work however long the card.
constexpr std::size_t TILE_LINES = 48;
constexpr std::size_t TILE_BYTES = 16 << 10;
// A compact row shows two lines of the front's one-line preview.
constexpr std::size_t ROW_BYTES = 1 << 10;

// Goes up once for each run of card_tile, which tile_memo calls only from its cached builder, so
// it counts builds and not memo hits. Relaxed order is enough because no other data is published
// through it.
std::atomic<std::uint64_t> built_tiles{0};

quarn::text::Font style_of(const quarn::text::Font& base, float size, float weight, float line,
                           float tracking) {
    quarn::text::Font f = base;
    f.size = size;
    f.weight = weight;
    f.line_height = line;
    f.letter_spacing = tracking;
    return f;
}

// The growth the grid, the list and the column's list give their rows.
quarn::growth::GrowthSpec row_growth() { return {}; }

// A selected cell's ring: the accent while the pointer is over the page, else the strong border.
El selection_ring(El e, const Kit& kit, bool selected, bool active) {
    // An unselected cell comes back without any outline call.
    if (!selected)
        return e;
    return std::move(e).outline(active ? kit.palette.text_accent : kit.palette.border_strong, 2, 1);
}

El front_markdown(std::string_view text, const Kit& kit, const quarn::text::Font& body) {
    quarn_kit::markdown::Markdown md;
    md.source = std::string(text);
    return std::move(md).render(card_markdown_style(kit, body));
}

// The handler holds its own copy of the id, so a later click does not depend on the CardView the
// cell was built from.
El click_selects(El e, const std::string& id) {
    return std::move(e).on_click<App>([id](App& a, quarn::el_tx::Tx&) { a.select_card(id); });
}

// A card's memo inputs: what its tile or row shows besides the text behind `updated_at`.
struct CellInputs {
    // Stands for the card's sides, which are not hashed themselves: a change to the text reaches a
    // cached cell only if this value changes with it.
    std::int64_t updated_at;
    // The worded due time and not the current time. The clock moves on every call, but the cell is
    // rebuilt only when the wording itself changes.
    std::string when;
    bool due;
    std::uint32_t reps, lapses;
    bool selected, active, large;
    // Whole points only, so a resize that changes the width by a fraction within the same point
    // keeps the cached tile. Compact rows pass 0.
    std::int32_t width;

    // Every field has to be fed in here. One that is added to the struct but left out of this list
    // would not cause a rebuild when it changes.
    friend void hash_append(base::SipHasher& h, const CellInputs& c) {
        using base::hash_append;
        hash_append(h, c.updated_at);
        hash_append(h, c.when);
        hash_append(h, c.due);
        hash_append(h, c.reps);
        hash_append(h, c.lapses);
        hash_append(h, c.selected);
        hash_append(h, c.active);
        hash_append(h, c.large);
        hash_append(h, c.width);
    }
};

// Characters as code points.
std::size_t char_count(std::string_view s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
    // as one. A combining mark still counts on its own.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The view points into the card's own first side, so the card must outlive it. A card without
// sides gives an empty view.
std::string_view front_of(const CardView& card) {
    return card.sides.empty() ? std::string_view() : std::string_view(card.sides.front());
}

// False both when there is no id and when the id belongs to a card that is not in the current
// list; compact_row_memo treats the two alike.
bool listed(const App& app, const std::optional<std::string>& id) {
    return id && std::any_of(app.cards.begin(), app.cards.end(),
                             [&](const CardView& c) { return c.card.id == *id; });
}

} // namespace

// A sample with a clock overrides the real time, so the due wording and the due colour in these
// cells follow that clock.
std::int64_t now_ms(const App& app) {
    if (const auto* f = app.core.sample(); f && f->clock)
        return f->clock();
    return kestrin_core::now_ms();
}

// Solves 240c + 12(c - 1) <= width for c, that is, columns of 240 with gaps of 12. At 800 this is
// floor(812 / 252) = 3; below 240 the clamp still gives one column, and from 2004 up it stays at
// eight. A width of zero or less falls back to three.
int grid_columns(float width) {
    if (width <= 0)
        return 3;
    return std::clamp(static_cast<int>(std::floor((width + 12.0f) / 252.0f)), 1, 8);
}

// The 8 is the grid's side padding, 4 on each side; what is left after the gaps is shared equally.
// With 800 and 3 columns: (800 - 8 - 24) / 3 = 256. The column count must be at least 1, which
// grid_columns ensures.
float tile_width(float width, int columns) {
    if (width - 8.0f <= 0)
        return 220.0f;
    return (width - 8.0f - GRID_GAP * static_cast<float>(columns - 1)) / static_cast<float>(columns);
}

// The state is tested first, so a new card reads "new" whatever its due time. A card whose due
// time equals now is already due. The flag is true only for "due" and picks the accent colour in
// the footer.
std::pair<std::string, bool> when_text(const CardView& card, std::int64_t now) {
    if (card.schedule.state == kestrin_srs::State::New)
        return {"new", false};
    if (now < card.schedule.due)
        return {ui::time::due_text(card.schedule.due, now), false};
    return {"due", true};
}

quarn_kit::markdown::style::MarkdownStyle card_markdown_style(const Kit& kit, const quarn::text::Font& body) {
    auto style = quarn_kit::markdown::style::MarkdownStyle::from_kit(kit);
    style.body_font = body;
    // The body's own line ratio, kept for headings. The fallback also avoids dividing by a zero
    // size.
    const float leading = body.size > 0 && body.line_height > 0 ? body.line_height / body.size : 1.25f;
    auto heading = [&](quarn::text::Font f, float scale) {
        f.size = body.size * scale;
        f.weight = 600;
        f.line_height = std::round(f.size * leading);
        f.letter_spacing = body.letter_spacing;
        return f;
    };
    style.h1_font = heading(style.h1_font, 1.4f);
    style.h2_font = heading(style.h2_font, 1.25f);
    style.h3_font = heading(style.h3_font, 1.12f);
    return style;
}

// Shorter fronts get larger type. The length is taken from the preview, not the raw Markdown, in
// code points: up to 24 gives size 28, 25 to 60 gives 20, and anything longer gives 17. An empty
// front lands in the largest step.
quarn::text::Font front_text_style(const Kit& kit, std::string_view front) {
    const std::string preview = ui::card_preview(front);
    const std::size_t n = char_count(preview);
    if (n <= 24)
        return style_of(kit.label, 28, 500, 34, -0.3f);
    if (n <= 60)
        return style_of(kit.label, 20, 400, 25, 0);
    return style_of(kit.label, 17, 400, 22, 0);
}

// Works out height by arithmetic, without laying out text. For two paragraphs of 100 characters at
// 17/22 in a width of 228: about 26.8 characters fit a line, so each takes 4 lines, and the total
// is 8 * 22 + 0.6 * 22 = 189.2, over the 132 limit of a grid tile.
float front_height_estimate(std::string_view text, const quarn::text::Font& style, float width) {
    // Takes a character as half the font size wide. The floor of 8 keeps the divisor positive when
    // the padding uses up the whole width.
    const float per_line = std::max(width / (style.size * 0.5f), 8.0f);
    double lines = 0;
    std::size_t paragraphs = 0;
    std::size_t start = 0;
    // Paragraphs are split at blank lines. The last one sets end to the text's size, so start
    // moves past it and the loop stops; an empty text makes one pass that adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view para = text.substr(start, end - start);
        bool any = false;
        std::size_t from = 0;
        while (from <= para.size()) {
            std::size_t nl = para.find('\n', from);
            if (nl == std::string_view::npos)
                nl = para.size();
            // Each source line is wrapped and rounded up by itself, so a short line still costs a
            // full one. Lines whose preview is empty cost nothing.
            const std::size_t chars = char_count(ui::card_preview(para.substr(from, nl - from)));
            if (chars > 0) {
                lines += std::ceil(static_cast<double>(chars) / per_line);
                any = true;
            }
            from = nl + 1;
        }
        if (any)
            ++paragraphs;
        start = end + 2;
    }
    const float line = style.line_height > 0 ? style.line_height : style.size * 1.25f;
    // The test comes before the subtraction because paragraphs is unsigned and would wrap at zero.
    // Each gap then adds 0.6 of a line.
    const float gaps = paragraphs > 1 ? static_cast<float>(paragraphs - 1) : 0.0f;
    return static_cast<float>(lines) * line + line * gaps * 0.6f;
}

// Tiles pass true for show_hidden_sides and compact rows pass false, so only tiles show the count
// of further sides. The spacer pushes the due text to the far end in both.
El card_footer(const CardView& card, const Kit& kit, bool show_hidden_sides, std::int64_t now) {
    const quarn::text::Font mark = style_of(kit.label, 11, 600, 14, 0.6f);
    const Color faint = kit.alpha(kit.palette.text_base, 0.3f);
    El footer = row().key("footer").width(Dimension::percent(1)).gap(8).align_items(AlignItems::Center);
    const std::size_t n = card.sides.size();
    if (show_hidden_sides && n >= 2) {
        // The front is already visible and is left out of the count: two sides read "1 SIDE", four
        // read "3 SIDES".
        const std::string count = n == 2 ? "1 SIDE" : std::to_string(n - 1) + " SIDES";
        footer = std::move(footer).child(row()
                                             .key("hidden")
                                             .gap(3)
                                             .align_items(AlignItems::Center)
                                             .child(quarn::el::icon(view::icons::PLUS, 10).color(faint))
                                             .child(quarn::el::text(count).font(mark).color(faint)));
    }
    auto [when, due] = when_text(card, now);
    // The parameter is unsigned char because toupper is undefined for negative char values, which
    // the bytes of non-ASCII text can be.
    std::transform(when.begin(), when.end(), when.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::move(footer)
        .child(quarn::el::spacer().key("spacer"))
        .child(quarn::el::text(when).key("when").font(mark).color(due ? kit.palette.text_accent : faint));
}

// The negative side margins cancel the tile's padding, so the dashed rule runs from edge to edge.
// The padding passed in must therefore be the one card_tile gives the tile.
El tile_foot(const CardView& card, const Kit& kit, float padding, std::int64_t now) {
    return col()
        .key("foot")
        .width(Dimension::percent(1))
        .gap(8)
        .child(row()
                   .key("rule-run")
                   .margin(-padding, -padding, 0, 0)
                   .child(dashed_rule(kit, "rule").flex(1, 1, Dimension::points(0))))
        .child(card_footer(card, kit, true, now));
}

// The count is never reset, so compare two readings to see how many tiles were built in between.
std::uint64_t tile_builds() { return built_tiles.load(std::memory_order_relaxed); }

// The front is shortened first, and the font, the height estimate and the label all work from that
// shortened text. A front that was cut, or is estimated to be taller than the face, fades out at
// the bottom; the rest get a plain clip.
El card_tile(const CardView& card, bool large, const Kit& kit, float width, bool selected, bool active,
             std::int64_t now) {
    built_tiles.fetch_add(1, std::memory_order_relaxed);
    const auto [front, cut] = quarn_kit::markdown::lead(front_of(card), TILE_LINES, TILE_BYTES);
    const quarn::text::Font style = front_text_style(kit, front);
    // Must be used for the tile's padding, the foot's margins and the text width in the estimate
    // alike, as all three describe the same inset.
    const float p = large ? 18.0f : 14.0f;
    const float most = large ? 200.0f : 132.0f;
    El face = col()
                  .key("face")
                  .flex(1, 1, Dimension::points(0))
                  .width(Dimension::percent(1))
                  .min_width(Dimension::points(0))
                  .max_height(Dimension::points(most))
                  .child(front_markdown(front, kit, style).key("front"));
    // The face always clips what it holds, so that a front the estimate took for shorter than
    // it is (a table, a deep list's bullets) never draws over the foot or out of the tile.
    if (cut || front_height_estimate(front, style, width - 2 * p) > most)
        face = std::move(face).clip_fade({0, 0, 0, 28});
    else
        face = std::move(face).clip_soft(0);
    El tile = col()
                  .key("tile-" + card.card.id)
                  .role("button")
                  .label(ui::card_title(front))
                  .width(Dimension::percent(1))
                  .min_width(Dimension::points(0))
                  .min_height(Dimension::points(large ? 0.0f : TILE_MIN_HEIGHT))
                  .padding(p)
                  .gap(10)
                  .child(std::move(face))
                  .child(tile_foot(card, kit, p, now));
    // The surface and the interaction styling go on first, then the selection ring, then the click
    // handler on the finished cell.
    tile =
        selection_ring(kit.interactive(card_surface(std::move(tile), kit, false, 16)), kit, selected, active);
    return click_selects(std::move(tile), card.card.id);
}

// The inputs are worked out on every call, while card_tile runs only inside the cached builder.
// Grid and list share the key "tile-" plus id, so it is large and width in the inputs that tell
// their tiles apart.
El tile_memo(const App& app, const CardView& card, const Kit& kit, bool large, float width) {
    const std::int64_t now = now_ms(app);
    auto [when, due] = when_text(card, now);
    const bool selected = app.selected == card.card.id;
    // Filled by position, so the order must follow the fields of CellInputs. The neighbouring
    // counters and flags share types, and a swap would still compile.
    const CellInputs in{card.card.updated_at,
                        when,
                        due,
                        card.schedule.reps,
                        card.schedule.lapses,
                        selected,
                        app.main_hovered,
                        large,
                        static_cast<std::int32_t>(width)};
    return quarn::memo::cached("tile-" + card.card.id, in, [&] {
        return card_tile(card, large, kit, width, selected, app.main_hovered, now);
    });
}

// Shows the preview as plain wrapped text instead of rendering Markdown, which is why a much
// smaller part of the front is enough. Selection changes the fill as well as the ring.
El card_row(const CardView& card, const Kit& kit, bool selected, bool active, std::int64_t now) {
    const std::string front = quarn_kit::markdown::lead(front_of(card), TILE_LINES, ROW_BYTES).text;
    El r = col()
               .key("compact-" + card.card.id)
               .role("button")
               .label(ui::card_title(front))
               .width(Dimension::percent(1))
               .padding(14, 14, 12, 12)
               .gap(8)
               .radius(8)
               .fill(selected ? kit.palette.bg_layer_02 : kit.palette.bg_layer_01)
               .border(kit.palette.border_muted, 1)
               .child(quarn::el::text(ui::card_preview(front))
                          .key("front")
                          .font(style_of(kit.label, 14, 500, 20, 0))
                          .color(kit.palette.text_base)
                          .wrap()
                          .max_lines(2))
               .child(card_footer(card, kit, false, now));
    r = selection_ring(kit.interactive(std::move(r)), kit, selected, active);
    return click_selects(std::move(r), card.card.id);
}

El compact_row_memo(const App& app, const CardView& card, const Kit& kit) {
    const std::int64_t now = now_ms(app);
    auto [when, due] = when_text(card, now);
    // In Column view the first card stands in for a missing selection.
    const bool selected = app.selected == card.card.id ||
                          (!listed(app, app.selected) && !app.cards.empty() && &card == &app.cards.front());
    // Unlike in tile_memo, an open detail also turns the accent ring into the strong border, even
    // with the pointer over the page.
    const bool active = app.main_hovered && !app.detail_open;
    const CellInputs in{card.card.updated_at,
                        when,
                        due,
                        card.schedule.reps,
                        card.schedule.lapses,
                        selected,
                        active,
                        false,
                        0};
    return quarn::memo::cached("compact-" + card.card.id, in,
                               [&] { return card_row(card, kit, selected, active, now); });
}

// Takes the full height of its slot but never less than min_height: the grid passes the tile
// minimum, the list 52. The key cap and tooltip only show the N key; what is wired here is the
// click.
El new_card_cell(const Kit& kit, std::string_view key, float min_height) {
    // One line, so the 44- and 52-point bars hold it as well as the tile.
    return row()
        .key(key)
        .role("button")
        .label("New card")
        .tooltip("New card  N")
        .width(Dimension::percent(1))
        .height(Dimension::percent(1))
        .min_height(Dimension::points(min_height))
        .radius(16)
        .border(kit.palette.border_base, 1)
        .border_dash(5, 4)
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center)
        .gap(8)
        .child(quarn::el::icon(view::icons::PLUS, 14).key("icon").color(kit.palette.icon_muted))
        .child(quarn::el::text("New card")
                   .key("label")
                   .font(style_of(kit.label, 13, 530, 20, kit.label.letter_spacing))
                   .color(kit.palette.text_muted))
        .child(keys::key_cap(kit, "N").key("key"))
        .on_click<App>([](App& a, quarn::el_tx::Tx&) { a.new_card(); });
}

// The zero basis and zero minimum height let the area shrink below its content, so long content
// scrolls inside it and does not stretch the parent.
El scroll_area(std::string_view key, El content) {
    return col()
        .key(key)
        .flex(1, 1, Dimension::points(0))
        .width(Dimension::percent(1))
        .min_height(Dimension::points(0))
        .overflow(Overflow::Clip, Overflow::Scroll)
        .scroll_y(false)
        .scroll_edge(16)
        .child(std::move(content));
}

El grid_view(const App& app, const Kit& kit) {
    const int c = grid_columns(app.grid_width);
    const float w = tile_width(app.grid_width, c);
    const std::size_t n = app.cards.size();
    // Rounds n cards plus the "New card" cell up to full rows. Seven cards in 3 columns fill 8
    // slots, so (7 + 1 + 2) / 3 = 3 rows; with no cards there is still one row for the "New card"
    // cell.
    const std::size_t rows = (n + 1 + static_cast<std::size_t>(c) - 1) / static_cast<std::size_t>(c);
    // Rows are built later by the runtime: they capture the state they read, never the view's locals.
    auto key = [c](std::size_t r) { return "grid-" + std::to_string(c) + "-" + std::to_string(r); };
    // app is held by reference and must outlive the rows, while kit, the column count and the
    // width are copies. The row keys include the column count, so a new count gives new row
    // identities.
    auto build = [&app, kit, c, w, key](std::size_t r) {
        El cells = quarn::el::el()
                       .key(key(r))
                       .width(Dimension::percent(1))
                       .equal_columns(static_cast<std::uint32_t>(c))
                       .gap(GRID_GAP)
                       .padding(0, 0, 0, GRID_GAP);
        // Slot 0 is the "New card" cell, so slot k shows card k - 1. Slots past the last card get
        // empty cells, so every row has c children: with 7 cards in 3 columns, row 2 holds cards 5
        // and 6 and one empty cell.
        for (int i = 0; i < c; ++i) {
            const std::size_t k = r * static_cast<std::size_t>(c) + static_cast<std::size_t>(i);
            if (k == 0)
                cells = std::move(cells).child(new_card_cell(kit, "new-card-tile", TILE_MIN_HEIGHT));
            else if (k <= app.cards.size())
                cells = std::move(cells).child(tile_memo(app, app.cards[k - 1], kit, false, w));
            else
                cells = std::move(cells).child(
                    quarn::el::el().key("empty-" + std::to_string(i)).min_width(Dimension::points(0)));
        }
        return cells;
    };
    // The virtual stack carries the growth setting; the scroller around it is its viewport.
    return scroll_area("grid-scroll", col()
                                          .key("grid")
                                          .width(Dimension::percent(1))
                                          .padding(4, 4, 4, 0)
                                          .growth(row_growth())
                                          .virtual_rows({rows, key, build, std::nullopt}, 196));
}

El list_view(const App& app, const Kit& kit) {
    // The list's side padding, 4 on each side, is taken off; with a single column there are no
    // gaps to subtract.
    const float w = app.grid_width - 8.0f;
    // Keys use the card's id and not the row number, so a row keeps its identity when cards are
    // added or removed above it. Row 0 is the "New card" bar, hence the r - 1, which stays in
    // range because the row count is the card count plus one.
    auto key = [&app](std::size_t r) {
        return r == 0 ? std::string("list-new") : "list-" + app.cards[r - 1].card.id;
    };
    // The list uses the large form of the tile. The space between rows is bottom padding inside
    // each row, so it belongs to the row's own height.
    auto build = [&app, kit, w, key](std::size_t r) {
        El content =
            r == 0 ? new_card_cell(kit, "new-card-bar", 52) : tile_memo(app, app.cards[r - 1], kit, true, w);
        return col().key(key(r)).width(Dimension::percent(1)).padding(0, 0, 0, 12).child(std::move(content));
    };
    return scroll_area("list-scroll",
                       col()
                           .key("list")
                           .width(Dimension::percent(1))
                           .padding(4, 4, 4, 0)
                           .growth(row_growth())
                           .virtual_rows({app.cards.size() + 1, key, build, std::nullopt}, 150));
}

} // namespace kestrin_desktop::view::cards
