// The Column view: a narrow list of compact rows beside the detail of one card, every side in
// full with its review facts, tags and two actions.

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keys/table.hpp"
#include "app/ui/time.hpp"
#include "app/view/cards/cards.hpp"
#include "app/view/cards/icons.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/markdown/pieces.hpp"
#include "quarn/quarn/el/names.hpp"
#include "quarn/quarn/memo/scope.hpp"

namespace kestrin_desktop::view::cards {

using namespace quarn::el::names;
using quarn_kit::actions::IconButton;

namespace {

// A card whose sides hold more than this many bytes shows them in pieces of about this size.
constexpr std::size_t PIECED = 32 << 10;
// The limit counts all sides together, in bytes: up to 32768 the card is drawn whole, and a card
// of 40960 bytes is cut into roughly 40 pieces of 1024.
constexpr std::size_t PIECE_BYTES = 1 << 10;

// Works byte by byte. The unsigned char matters, since toupper is undefined for negative values,
// and in the default C locale it changes only a to z, so the bytes of the check mark and the
// middle dot pass through unharmed.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// The plural just adds an "s": 1 gives "1 review", 3 gives "3 reviews" and 0 gives "0 reviews".
std::string counted(std::uint32_t n, const char* word) {
    return n == 1 ? std::string("1 ") + word : std::to_string(n) + " " + word + "s";
}

// A row whose children wrap onto further lines.
El wrapping(El e) {
    e.style.flex_wrap = quarn::layout::FlexWrap::Wrap;
    return e;
}

El at_top(El e) {
    e.style.align_self = AlignItems::FlexStart;
    return e;
}

// Falls back to the first card when nothing is selected or the selected id is not in the list, so
// the result is null only for an empty list. The pointer leads into app.cards and holds only until
// that vector changes.
const CardView* detailed(const App& app) {
    for (const auto& c : app.cards)
        if (app.selected == c.card.id)
            return &c;
    return app.cards.empty() ? nullptr : &app.cards.front();
}

// The line height of 30 is also the 30 points per line in the row estimate of sides_of; change the
// two together.
quarn::text::Font side_font(const Kit& kit) {
    quarn::text::Font body = kit.label;
    body.size = 22;
    body.weight = 400;
    body.line_height = 30;
    body.letter_spacing = 0;
    return body;
}

El side_markdown(std::string_view text, const Kit& kit, std::size_t i) {
    quarn_kit::markdown::Markdown md;
    md.source = std::string(text);
    return std::move(md).render(card_markdown_style(kit, side_font(kit))).key("side-" + std::to_string(i));
}

El meta(const CardView& card, const Kit& kit, std::int64_t now) {
    quarn::text::Font f = kit.label;
    f.size = 12;
    f.weight = 600;
    f.line_height = 16;
    f.letter_spacing = 0.6f;
    const Color soft = kit.alpha(kit.palette.text_base, 0.6f);
    // A card in the New state shows neither history nor a due time, whatever the other schedule
    // fields hold.
    const bool scheduled = card.schedule.state != kestrin_srs::State::New;
    El line = wrapping(row().key("meta-line").width(Dimension::percent(1)).align_items(AlignItems::Center));
    const auto& s = card.schedule;
    // Three reviews and one lapse give "✓ 3 REVIEWS · 1 LAPSE · ". The closing separator leads on
    // to the due text, which is a child of its own so that it can take another colour and wrap
    // separately. With lapses alone there is no check mark.
    if (scheduled && (s.reps > 0 || s.lapses > 0)) {
        std::string history;
        if (s.reps > 0)
            history = "\u2713 " + counted(s.reps, "review");
        if (s.lapses > 0)
            history += (history.empty() ? "" : " \u00b7 ") + counted(s.lapses, "lapse");
        line = std::move(line).child(
            quarn::el::text(upper(history + " \u00b7 ")).key("history").font(f).color(soft));
    }
    // The card counts as due from the very millisecond of its due time, and the text then turns to
    // the accent colour.
    const bool due = scheduled && now >= s.due;
    const std::string when = !scheduled ? "new, not reviewed yet"
                             : due      ? "due now"
                                        : "due " + ui::time::in_text(s.due, now);
    line = std::move(line).child(
        quarn::el::text(upper(when)).key("due").font(f).color(due ? kit.palette.text_accent : soft));
    El m =
        col().key("meta").width(Dimension::percent(1)).padding(24, 24, 24, 0).gap(10).child(std::move(line));
    // An untagged card gets no tags row at all, since an empty one would still add the column's
    // gap of 10.
    if (!card.card.tags.empty()) {
        El tags = wrapping(row().key("tags").width(Dimension::percent(1)).gap(6));
        for (const auto& t : card.card.tags)
            tags = std::move(tags).child(tag_chip(kit, t));
        m = std::move(m).child(std::move(tags));
    }
    return m;
}

// One of the detail's icon buttons; a ghost has its size and nothing else.
El action(const Kit& kit, const quarn::text::icon::IconGlyph& icon, const char* key, const char* label,
          std::string shortcut, std::function<void(App&)> open, bool ghost) {
    return IconButton(icon)
        .label(label)
        .help(label)
        .shortcut(std::move(shortcut))
        .map_element([&](El e) {
            // Opacity 0 hides the button but leaves it in the layout. Returning here also skips
            // the key and the click handler.
            if (ghost)
                return std::move(e).opacity(0);
            // The click comes long after this call, so the handler holds its own copy of `open`.
            return std::move(e).key(key).on_click<App>([open](App& a, quarn::el_tx::Tx&) { open(a); });
        })
        .build(kit);
}

// The history and edit buttons. A ghost keeps their room beside the later pieces of a long
// front, so that all of it wraps at one width: the same buttons, unseen, with nothing to press.
El actions(const std::string& id, const Kit& kit, bool ghost) {
    // At the top of the front row, so that the actions keep to the top-right corner however
    // tall the front is; the front's text still stretches to the row's height.
    return at_top(row()
                      .key(ghost ? "actions-room" : "actions")
                      .gap(2)
                      .align_items(AlignItems::Center)
                      .margin(0, -10, -6, 0)
                      .child(action(
                          kit, icons::CLOCK, "history", "Card history", keys::shortcut_chord(keys::HISTORY),
                          [id](App& a) { a.open_history(id); }, ghost))
                      .child(action(
                          kit, icons::PENCIL, "edit", "Edit card", "Return",
                          [id](App& a) { a.open_editor(id); }, ghost)));
}

// Side `i`'s Markdown from `from` to `to` beside the actions (side 0) or in its box.
El side_part(const CardView& card, const Kit& kit, std::size_t i, std::string_view text, std::size_t piece,
             float gap) {
    // Piece 0 has no suffix, so a side's first part is keyed alike whether the card is whole or in
    // pieces: side 2 gives "2", and its fourth piece gives "2-3".
    const std::string n = std::to_string(i) + (piece == 0 ? "" : "-" + std::to_string(piece));
    El md = side_markdown(text, kit, i).key("side-" + n);
    if (i > 0)
        return col()
            .key("side-box-" + n)
            .width(Dimension::percent(1))
            .padding(24, 24, gap, 0)
            .child(std::move(md));
    // Only side 0 gets here. The text column starts from zero width and may shrink to nothing, so
    // long words or code cannot push the actions out of the row.
    return row()
        .key(piece == 0 ? std::string("front") : "front-" + std::to_string(piece))
        .width(Dimension::percent(1))
        .padding(24, 24, gap, 0)
        .gap(12)
        .child(col()
                   .key("front-text")
                   .flex(1, 1, Dimension::points(0))
                   .min_width(Dimension::points(0))
                   .child(std::move(md)))
        .child(actions(card.card.id, kit, piece != 0));
}

El rule_before(const Kit& kit, std::size_t i) {
    return dashed_rule(kit, "rule-" + std::to_string(i)).margin(0, 0, 20, 20);
}

// A long side's pieces, kept for the card's version while it stays shown.
std::shared_ptr<const std::vector<quarn_kit::markdown::Piece>> side_pieces(const CardView& card,
                                                                           std::size_t i, const Kit& kit) {
    // An entry is found by card id, updated_at and side, so a card with a newer updated_at gets
    // fresh pieces, and its old entry stays until it is pushed out.
    struct Kept {
        std::string id;
        std::int64_t updated_at;
        std::size_t side;
        std::shared_ptr<const std::vector<quarn_kit::markdown::Piece>> pieces;
    };
    // Each thread keeps a list of its own, so no lock is needed.
    thread_local std::vector<Kept> kept;
    for (const Kept& k : kept)
        if (k.id == card.card.id && k.updated_at == card.card.updated_at && k.side == i)
            return k.pieces;
    auto made = std::make_shared<const std::vector<quarn_kit::markdown::Piece>>(
        quarn_kit::markdown::pieces(card.sides[i], card_markdown_style(kit, side_font(kit)), PIECE_BYTES));
    // Makes room before adding, which holds the list to 8 entries. The entry made first goes
    // first; finding an entry does not renew its place. A caller still holding the evicted pieces
    // keeps them alive through the shared pointer.
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    kept.push_back({card.card.id, card.card.updated_at, i, made});
    return made;
}

// The sides of a card, in full. A long card's sides come in pieces, rows of a virtual list that
// builds only the rows near the view: its work follows what is on screen, not the card's length.
El sides_of(const App& app, const CardView& card, const Kit& kit) {
    std::size_t total = 0;
    for (const auto& s : card.sides)
        total += s.size();
    // Short cards take this plain route, with every side built at once and a rule before each side
    // but the first.
    if (total <= PIECED) {
        El sides = col().key("sides").width(Dimension::percent(1));
        for (std::size_t i = 0; i < card.sides.size(); ++i) {
            if (i > 0)
                sides = std::move(sides).child(rule_before(kit, i));
            sides = std::move(sides).child(side_part(card, kit, i, card.sides[i], 0, 0));
        }
        return sides;
    }
    // One row per piece, and one per rule between sides.
    struct Row {
        // For a rule, `side` is the side that follows it, `piece` is 0 and `at` stays empty.
        std::size_t side, piece;
        quarn_kit::markdown::Piece at;
        bool rule;
    };
    // Shared, because the key and build functions below outlive this call and must see the same
    // rows.
    auto rows = std::make_shared<std::vector<Row>>();
    std::size_t lines = 0;
    for (std::size_t i = 0; i < card.sides.size(); ++i) {
        if (i > 0)
            rows->push_back({i, 0, {}, true});
        const auto pieces = side_pieces(card, i, kit);
        // Two sides of 20 and 15 pieces make 36 rows: the 20, one rule, then the 15.
        for (std::size_t k = 0; k < pieces->size(); ++k)
            rows->push_back({i, k, (*pieces)[k], false});
        // Counts line breaks only, not the wrapping of long lines. With 900 breaks over 36 rows
        // the estimate is 30 × 900 / 36 = 750 points; a card without breaks gets the lower bound
        // of 40.
        lines += static_cast<std::size_t>(std::count(card.sides[i].begin(), card.sides[i].end(), '\n'));
    }
    // An unmeasured row stands for its share of the card's lines.
    const float estimate =
        std::clamp(30.0f * static_cast<float>(lines) / static_cast<float>(rows->size()), 40.0f, 4000.0f);
    // The prefix keeps the rule before side 1, "rule-1", apart from that side's first piece,
    // "piece-1-0".
    auto key = [rows](std::size_t r) {
        const Row& row = (*rows)[r];
        if (row.rule)
            return "rule-" + std::to_string(row.side);
        return "piece-" + std::to_string(row.side) + "-" + std::to_string(row.piece);
    };
    // Rows are built later by the runtime: they find the card in the state, never in the view's
    // locals.
    auto build = [&app, id = card.card.id, kit, rows, key](std::size_t r) {
        const Row& row = (*rows)[r];
        const auto card = std::find_if(app.cards.begin(), app.cards.end(),
                                       [&](const CardView& c) { return c.card.id == id; });
        // The card may have left the list, or lost sides, since the rows were laid out. An empty
        // element with the row's usual key then stands in.
        if (card == app.cards.end() || row.side >= card->sides.size())
            return col().key(key(r));
        // The card's id is part of the name because row keys repeat from card to card: "piece-0-0"
        // exists for every long card. updated_at serves as the version of the entry.
        return quarn::memo::cached("detail-" + id + "-" + key(r), card->card.updated_at, [&] {
            if (row.rule)
                return col().key(key(r)).width(Dimension::percent(1)).child(rule_before(kit, row.side));
            // `start` and `end` are byte offsets into the side, while substr wants a length: 1024
            // to 2048 takes 1024 bytes. The view borrows from the state, and side_markdown copies
            // it before rendering.
            const std::string_view text =
                std::string_view(card->sides[row.side]).substr(row.at.start, row.at.end - row.at.start);
            return col()
                .key(key(r))
                .width(Dimension::percent(1))
                .child(side_part(*card, kit, row.side, text, row.piece, row.at.gap));
        });
    };
    // Mixes the id with updated_at, so the version differs both when another card is shown and
    // when the same card gets a new updated_at.
    const std::uint64_t version =
        std::hash<std::string>{}(card.card.id) ^ static_cast<std::uint64_t>(card.card.updated_at);
    return col()
        .key("sides")
        .width(Dimension::percent(1))
        .growth({})
        .virtual_rows({rows->size(), key, build, version}, estimate);
}

El detail_card(const App& app, const CardView& card, const Kit& kit) {
    const std::string id = card.card.id;
    El sides = sides_of(app, card, kit);
    El c = col()
               .key("detail-" + id)
               .width(Dimension::percent(1))
               .padding(0, 0, 26, 26)
               .child(std::move(sides))
               .child(meta(card, kit, now_ms(app)));
    c = card_surface(std::move(c), kit, false, 18);
    // The outline marks an open detail: in the accent colour while the main area is hovered, in
    // the strong border colour otherwise.
    if (app.detail_open)
        c = std::move(c).outline(app.main_hovered ? kit.palette.text_accent : kit.palette.border_strong, 2,
                                 1);
    return c;
}

} // namespace

El column_view(const App& app, const Kit& kit, El search, std::optional<El> notice) {
    // A third of the area, within bounds: 900 points give 300, 600 give the minimum of 232 and
    // 1200 the maximum of 340. A width of 0, before the first measurement, gives 232 as well.
    const float w = std::clamp(app.grid_width / 3.0f, 232.0f, 340.0f);
    El left = col()
                  .key("column-left")
                  .width(w)
                  .height(Dimension::percent(1))
                  .min_height(Dimension::points(0))
                  .gap(6)
                  .child(col()
                             .key("column-search")
                             .width(Dimension::percent(1))
                             .padding(4, 4, 0, 0)
                             .child(std::move(search)));
    // A notice takes the place of the list but leaves the search box above it, so the search can
    // still be changed.
    if (notice) {
        left = std::move(left).child(std::move(*notice));
    } else {
        auto key = [&app](std::size_t r) {
            // Row 0 is the new-card cell, so card n sits in row n + 1. The index shift here, the
            // one in `build` and the row count of size + 1 must stay in step.
            return r == 0 ? std::string("column-new") : "column-" + app.cards[r - 1].card.id;
        };
        // Holds the state by reference and looks the card up when the row is built, so `app` must
        // outlive the list.
        auto build = [&app, kit, key](std::size_t r) {
            El content = r == 0 ? new_card_cell(kit, "new-card-compact", 44)
                                : compact_row_memo(app, app.cards[r - 1], kit);
            return col()
                .key(key(r))
                .width(Dimension::percent(1))
                .padding(0, 0, 0, 10)
                .child(std::move(content));
        };
        left = std::move(left).child(scroll_area(
            "column-scroll", col()
                                 .key("column-list")
                                 .width(Dimension::percent(1))
                                 .padding(4, 4, 4, 0)
                                 .growth({})
                                 .virtual_rows({app.cards.size() + 1, key, build, std::nullopt}, 84)));
    }
    const CardView* card = notice ? nullptr : detailed(app);
    // The detail scrolls apart from the list. The empty variant flexes in the same way, so the
    // left column keeps its width and place when there is no card to show.
    El right = card ? col()
                          .key("detail")
                          .flex(1, 1, Dimension::points(0))
                          .min_width(Dimension::points(0))
                          .height(Dimension::percent(1))
                          .overflow(Overflow::Clip, Overflow::Scroll)
                          .scroll_y(false)
                          .scroll_edge(16)
                          .child(col()
                                     .key("detail-pad")
                                     .width(Dimension::percent(1))
                                     .padding(4, 4, 4, 24)
                                     .child(detail_card(app, *card, kit)))
                    : col()
                          .key("detail-none")
                          .flex(1, 1, Dimension::points(0))
                          .min_width(Dimension::points(0))
                          .height(Dimension::percent(1));
    return row()
        .key("columns")
        .width(Dimension::percent(1))
        .flex(1, 1, Dimension::points(0))
        .min_height(Dimension::points(0))
        .gap(20)
        .child(std::move(left))
        .child(std::move(right));
}

} // namespace kestrin_desktop::view::cards
